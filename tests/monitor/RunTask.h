#pragma once

#include "monitor/QuitCoordinator.h"

#include <QCoroTask>

namespace varnelle::test {

// Runs the task to its end in a nested event loop. (QCoro's own waitFor instantiates a
// coroutine template that clang 14 cannot emit with debug info here.)
void runToEnd(QCoro::Task<> task);
QuitCoordinator::Outcome runToEnd(QCoro::Task<QuitCoordinator::Outcome> task);

} // namespace varnelle::test
