#pragma once

#include <QWidget>

namespace varnelle {

class AppEnvironment;

// The activity section: the history page, its own view of the account, and the sign-in sheet
// it opens while the person asks to sign in.
QWidget* makeActivityView(AppEnvironment& env, QWidget* parent);

} // namespace varnelle
