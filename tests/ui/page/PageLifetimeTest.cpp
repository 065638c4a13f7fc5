#include "ui/page/PageLifetime.h"

#include "ui/sheets/SheetDialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace varnelle;

namespace {

void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A page whose own button retires it: the click is delivered to its end, then the page goes,
// and the sheet, the message box and the menu it opened close with it.
TEST(PageLifetime, APageRetiredByItsOwnClickGoesAfterTheClickWithWhatItOpened)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new QWidget(&window);
    layout->addWidget(page);
    auto* button = new QPushButton(QStringLiteral("Leave"), page);
    window.resize(400, 300);
    window.show();

    auto* sheet = new SheetDialog(page, 300);
    sheet->open();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sure?"),
                                QStringLiteral("Really"), QMessageBox::Ok, sheet);
    box->open();
    auto* menu = new QMenu(page);
    menu->addAction(QStringLiteral("One"));
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(sheet->isVisible() && box->isVisible() && menu->isVisible());

    int rejected = 0;
    QObject::connect(sheet, &QDialog::rejected, [&] { ++rejected; });
    QPointer<QWidget> pageGuard(page);
    QPointer<QPushButton> buttonGuard(button);
    bool buttonAliveAfterRetire = false;
    QObject::connect(button, &QAbstractButton::clicked, page, [&] {
        PageLifetime::retire(pageGuard);
        // Still inside the page's own click: nothing of it may be gone yet.
        buttonAliveAfterRetire = !buttonGuard.isNull() && !pageGuard.isNull();
    });
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_TRUE(buttonAliveAfterRetire);
    ASSERT_FALSE(pageGuard.isNull());
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(layout->indexOf(page), -1) << "a retired page leaves its layout at once";
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(rejected, 1) << "leaving a page answers its question with Cancel";

    deliverDeferredDeletes();
    EXPECT_TRUE(pageGuard.isNull());
}

TEST(PageLifetime, RetiringNothingOrAPageWithNothingOpenIsHarmless)
{
    PageLifetime::retire(nullptr);
    PageLifetime::closeOpened(nullptr);
    QWidget window;
    auto* page = new QWidget(&window);
    auto* hidden = new SheetDialog(page, 300); // made but never shown: left alone
    QPointer<SheetDialog> guard(hidden);
    PageLifetime::closeOpened(page);
    EXPECT_FALSE(guard.isNull());
    PageLifetime::retire(page);
    deliverDeferredDeletes();
    EXPECT_TRUE(guard.isNull()) << "what a page made goes with it";
}

// A part whose own click empties the layout it sits in (a breadcrumb rebuilt by its crumb, a
// card rebuilt by its button): the click is delivered to its end with every part still there,
// the layout is empty at once (inner layouts too), nothing shows, what a part opened closes,
// and the parts go once the event loop turns.
TEST(PageLifetime, ALayoutClearedByTheClickOfOneOfItsPartsEmptiesAtOnceAndDeletesLater)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("Rebuild"), &window);
    layout->addWidget(button);
    auto* inner = new QHBoxLayout;
    auto* neighbour = new QPushButton(QStringLiteral("Other"), &window);
    inner->addWidget(neighbour);
    inner->addStretch(1);
    layout->addLayout(inner);
    layout->addSpacing(12);
    window.resize(400, 300);
    window.show();
    auto* sheet = new SheetDialog(neighbour, 300);
    sheet->open();
    ASSERT_TRUE(sheet->isVisible());

    QPointer<QPushButton> buttonGuard(button);
    QPointer<QPushButton> neighbourGuard(neighbour);
    bool clearedWithin = false;
    QObject::connect(button, &QAbstractButton::clicked, &window,
                     [&] { PageLifetime::clearLater(layout); });
    // Connected after the one that clears: it runs only if the button outlived the clearing.
    QObject::connect(button, &QAbstractButton::clicked, &window, [&] {
        clearedWithin = !buttonGuard.isNull() && !neighbourGuard.isNull() && layout->count() == 0 &&
                        !button->isVisible() && !neighbour->isVisible();
    });
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_TRUE(clearedWithin) << "the parts outlive the click that cleared them";
    EXPECT_EQ(layout->count(), 0);
    EXPECT_FALSE(sheet->isVisible()) << "what a part opened closes with it";
    deliverDeferredDeletes();
    EXPECT_TRUE(buttonGuard.isNull());
    EXPECT_TRUE(neighbourGuard.isNull());
    PageLifetime::clearLater(nullptr);
    PageLifetime::clearLater(layout); // an empty layout stays empty
    EXPECT_EQ(layout->count(), 0);
}

} // namespace
