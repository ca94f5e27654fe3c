#pragma once

#include <string>
#include <vector>

namespace twotaps::app {

/// `twotaps push [--db URL] [--to TOKEN] [--from SENDER] [KEY=VALUE ...]`: publishes one push
/// message and waits until the database server has taken it. `args` are the words after "push".
///
/// Without --to the message goes to every device, with it to the device whose registration
/// token it is. The database is --db, else the "db" of the settings file in the default data
/// directory, else the in-process one, which cannot reach another process (said plainly, exit 2).
/// The Redis password comes from TWOTAPS_DB_PASSWORD. Data pairs keep their order; a key may come
/// once; "--" ends the options (for keys that begin with "--").
///
/// Returns 0 when sent, 1 when the server could not be reached or refused the message, and 2
/// for bad arguments (with a line on the standard error saying what is wrong).
int runPushCommand(const std::vector<std::string>& args);

/// The command's usage text.
std::string pushHelpText();

}  // namespace twotaps::app
