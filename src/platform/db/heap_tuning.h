#pragma once

namespace twotaps::platform {

/// Keeps the heap's large blocks with the process: blocks up to 32 MiB come from the heap instead
/// of a kernel mapping of their own each, and up to 128 MiB of freed memory is not handed back at
/// once. A client that moves a long value several times a transaction (the JSON text of a large
/// leaderboard: read, spliced, written twice) otherwise page-faults through fresh memory for every
/// block (a 10,000-entry submission: 3.8 → 1.7 ms). Process-wide: called once at start-up; does
/// nothing where the C library has no such settings.
void keepLargeBlocks();

}  // namespace twotaps::platform
