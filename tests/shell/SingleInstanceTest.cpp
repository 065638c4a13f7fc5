/*
 * Claims the application's bus name twice on a private D-Bus session bus and sends calls to the
 * holder from a third connection. The second claim has to fail, and the holder turns the calls it
 * gets into signals, which the test counts. Delivery needs the event loop, so outcomes are awaited
 * with spinUntil.
 */
#include "ShellTestSupport.h"

#include "monitor/NotificationTestBus.h"
#include "shell/SingleInstance.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <gtest/gtest.h>

using namespace varnelle;
using namespace varnelle::test;

TEST(SingleInstanceTest, SecondStartActivatesTheFirstAndOnlyTableSectionsOpen)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.started());
    SingleInstance first(bus.connect());
    ASSERT_TRUE(first.claim());
    int activations = 0;
    std::vector<Section> opened;
    QObject::connect(&first, &SingleInstance::activated, [&] { ++activations; });
    QObject::connect(&first, &SingleInstance::openSection, [&](Section s) { opened.push_back(s); });

    SingleInstance second(bus.connect());
    EXPECT_FALSE(second.claim());
    // Both ends live in this thread, so the calls go out asynchronously.
    auto client = bus.connect();
    // ActivateAction takes a name, an array of variants and a map of platform data, so the value
    // is wrapped in QDBusVariant and the map is left empty.
    const auto action = [&](const QString& name, const QVariant& value) {
        auto call = QDBusMessage::createMethodCall(
            SingleInstance::busName, SingleInstance::objectPath,
            QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
        call << name << QVariantList{QVariant::fromValue(QDBusVariant(value))} << QVariantMap();
        client.asyncCall(call);
    };
    auto activate = QDBusMessage::createMethodCall(
        SingleInstance::busName, SingleInstance::objectPath,
        QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
    activate << QVariantMap();
    client.asyncCall(activate);
    ASSERT_TRUE(spinUntil([&] { return activations == 1; }));

    action(QStringLiteral("openSection"), QStringLiteral("tools"));
    action(QStringLiteral("openSection"), QStringLiteral("../etc"));
    action(QStringLiteral("openSection"), 5);
    action(QStringLiteral("startScan"), QStringLiteral("cleanup"));
    // Of the four calls, only the first pairs a known action with a known section. Together they
    // raise the activation count by one, from 1 to 2.
    ASSERT_TRUE(spinUntil([&] { return !opened.empty() && activations >= 2; }));
    spinUntil([] { return false; }, 200); // a wrongly opened section would show up now
    EXPECT_EQ(opened, std::vector<Section>{Section::tools});
    EXPECT_EQ(activations, 2) << "nothing but a known section opens anything";
}
