/*
 * Builds the offer with a fresh random UUID as its id, so two offers for the same item can be told
 * apart.
 */
#include "monitor/QuitRecovery.h"

#include <QUuid>

namespace varnelle {

QuitRecovery::QuitRecovery(std::string name, bool offersForce, Action retry, Action force)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
      name(std::move(name)), offersForce(offersForce), retry(std::move(retry)),
      force(std::move(force))
{
}

} // namespace varnelle
