/*
 * Runs a database transaction and, from its completion callback, starts it again with one attempt
 * fewer while it fails.
 */
#include "online/submission.h"

#include "core/log.h"

namespace twotaps::online {

void submitTransaction(db::Database& database, std::vector<std::string> paths, const db::TransactionFunction& function,
                       TransactionDone done, int attempts) {
    const Task<db::TransactionOutcome> task = paths.size() == 1 ? database.runTransaction(paths.front(), function)
                                                                : database.runMultiTransaction(paths, function);
    task.continueWith([&database, paths, function, done = std::move(done),
                       attempts](const TaskResult<db::TransactionOutcome>& result) {
        // Starting from 4 attempts, failures go on with 3, 2 and 1, and the fourth is handed to
        // the caller. A transaction that its function aborted is not faulted, so it is not
        // repeated.
        if (result.isFaulted() && attempts > 1) {
            log::info("A submission to the database failed (" + result.error + "); it is sent again");
            return submitTransaction(database, paths, function, done, attempts - 1);
        }
        if (done) done(result);
    });
}

}  // namespace twotaps::online
