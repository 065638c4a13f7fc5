// Must not compile: a widget owns a wait on a worker's future.
#include "shell/OwnedFuture.h"

#include <QFuture>
#include <QLabel>

namespace varnelle {

void awaitForAWidget(QLabel* label)
{
    (void)OwnedFuture(label, QFuture<int>());
}

} // namespace varnelle
