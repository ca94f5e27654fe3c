#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/database.h"
#include "core/task.h"

namespace twotaps::online {

/// How many times a submission is sent before its failure is reported. The client gives up a
/// transaction that lost to other writers kMaxTransactionReruns + 1 times in a row, and with many
/// players submitting at once that happens now and then; sending it again keeps the score.
inline constexpr int kSubmitAttempts = 4;

using TransactionDone = std::function<void(const TaskResult<db::TransactionOutcome>&)>;

/// Runs `function` as a transaction on `paths` (one path: on that node; several: over all of
/// them at once) and sends it again while its task fails, up to `attempts` times in all. `done`
/// gets the last result, on the main thread. Each failure but the last is logged as an
/// information line. The function must be safe to run again on a value it already changed.
/// `database` must outlive the submission.
void submitTransaction(db::Database& database, std::vector<std::string> paths, const db::TransactionFunction& function,
                       TransactionDone done, int attempts = kSubmitAttempts);

}  // namespace twotaps::online
