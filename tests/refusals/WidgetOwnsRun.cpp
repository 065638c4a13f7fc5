// Must not compile: a widget owns a run on the worker pool.
#include "shell/OwnedRun.h"

#include <QLabel>

namespace varnelle {

void runForAWidget(QLabel* label)
{
    (void)OwnedRun(label, [] { return 1; });
}

} // namespace varnelle
