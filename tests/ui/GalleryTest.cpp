// Renders every design-system component in both palettes to PNG files, for people to look at
// (build tree: tests/ui/ui-shots/). Set VARNELLE_UI_SHOTS to write a second copy elsewhere.

#include "ui/charts/ScoreRing.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/GlassChip.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/SidebarItem.h"
#include "ui/controls/SidebarScanProgress.h"
#include "ui/controls/StatTile.h"
#include "ui/controls/ThemedButton.h"
#include "ui/surfaces/AuroraBackground.h"
#include "ui/surfaces/BrandLogo.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/GlassFrame.h"
#include "ui/surfaces/IconTile.h"
#include "ui/surfaces/OrbGlass.h"
#include "ui/surfaces/SkeletonBlock.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/PaintKit.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

namespace varnelle {
namespace {

// The orb's materials laid out as the orb uses them: contact shadow, bezel ring, face, rim
// highlight and bottom shade.
class OrbSwatch : public ThemedWidget {
public:
    // The flag only chooses the bezel's gradient in paintEvent; the shadow, face, rims and word
    // are drawn alike for both values.
    explicit OrbSwatch(bool ready, QWidget* parent = nullptr) : ThemedWidget(parent), m_ready(ready)
    {
        // The size is fixed because paintEvent works in absolute coordinates. The bezel covers 19
        // to 151 across and 14 to 146 down, and the shadow's ellipse reaches down to 150.
        setFixedSize(170, 170);
    }

protected:
    // Paints from back to front, each step covering part of the one before, so the order of the
    // calls is part of the look.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeColors& c = colors();
        // Five pixels above the middle of the 170 pixel square, which leaves more room below the
        // orb for its shadow.
        const QPointF centre(85, 80);
        const double bezelD = 132, faceD = 108;
        const QRectF bezel(centre.x() - bezelD / 2, centre.y() - bezelD / 2, bezelD, bezelD);
        const QRectF face(centre.x() - faceD / 2, centre.y() - faceD / 2, faceD, faceD);
        QPainterPath contact;
        contact.addEllipse(QRectF(centre.x() - 50, centre.y() + 52, 100, 18));
        PaintKit::drawShadow(p, contact, OrbGlass::contactShadow(), 10);
        QPainterPath ring;
        ring.addEllipse(bezel);
        // A QPainterPath fills by the odd-even rule unless told otherwise, so the second ellipse
        // cuts a hole in the first. The hole is 132 - 2 * 12 = 108 across, the same as faceD, so
        // the face fills it exactly; change one of these numbers and the others must follow.
        ring.addEllipse(bezel.adjusted(12, 12, -12, -12));
        p.fillPath(ring, (m_ready ? OrbGlass::bezelReady(c) : OrbGlass::bezel(c)).in(bezel));
        QPainterPath disc;
        disc.addEllipse(face);
        p.fillPath(disc, OrbGlass::fill(c, faceD).in(face));
        p.setPen(QPen(OrbGlass::innerTopRim(), 1.5));
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this runs
        // from 30 to 150 degrees over the top, and the arc below from 210 to 330 along the bottom.
        // The inset of 2 keeps both strokes inside the face, as the wider pen reaches only 1.5 to
        // each side of its line.
        p.drawArc(face.adjusted(2, 2, -2, -2), 30 * 16, 120 * 16);
        p.setPen(QPen(OrbGlass::innerBottomShade(), 3));
        p.drawArc(face.adjusted(2, 2, -2, -2), 210 * 16, 120 * 16);
        // The word stands at the fixed point (69, 86) and is not measured, so another word or font
        // needs offsets of its own.
        PaintKit::drawTextLine(p, QPointF(centre.x() - 16, centre.y() + 6), "Scan",
                               PaintKit::tracked(QFont(), 0), c.onAccent);
    }

private:
    bool m_ready;
};

// Makes a widget with a vertical layout and no margins, owned by parent. Callers add to it through
// layout(), and cast that to QVBoxLayout where they need a stretch, which QLayout does not offer.
QWidget* column(QWidget* parent, int spacing = 12)
{
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return w;
}

// Builds the whole page below root, and Qt's parent ownership frees it with root. The background
// and the page take their geometry from root once and are in no layout of root's, so root needs
// its final size before this call.
QWidget* buildGallery(QWidget* root, AnimationDriver* driver)
{
    // Made before the page because siblings stack in the order they are made: the background has
    // to lie underneath.
    auto* aurora = new AuroraBackground(root, driver);
    aurora->setGeometry(root->rect());
    auto* page = new QWidget(root);
    page->setGeometry(root->rect().adjusted(24, 24, -24, -24));
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(24);

    // Sidebar column.
    auto* side = column(page, 4);
    side->setFixedWidth(248);
    auto* brandRow = new QWidget(side);
    auto* brandLayout = new QHBoxLayout(brandRow);
    brandLayout->setContentsMargins(8, 0, 0, 8);
    brandLayout->addWidget(new BrandLogo(26, brandRow));
    brandLayout->addStretch();
    side->layout()->addWidget(brandRow);
    // Counts the sections so that the states fall on different rows: the second item gets the
    // first flag, the first item the second flag, and the fourth the hover look. Which sections
    // those are depends on the order of allSections().
    int i = 0;
    for (Section s : allSections()) {
        auto* item = new SidebarItem(s, i == 1, i == 0, side, driver);
        if (i == 3)
            item->setHovering(true);
        side->layout()->addWidget(item);
        ++i;
    }
    auto* themes = new QWidget(side);
    auto* themeLayout = new QHBoxLayout(themes);
    themeLayout->setContentsMargins(8, 8, 0, 8);
    themeLayout->addWidget(new GlassChip(
        "Dark", "moon.stars.fill", true, [] {}, themes));
    themeLayout->addWidget(new GlassChip(
        "Light", "sun.max.fill", false, [] {}, themes));
    themeLayout->addWidget(new GlassChip(
        "Auto", "circle.lefthalf.filled", false, [] {}, themes));
    themeLayout->addStretch();
    side->layout()->addWidget(themes);
    // The words and the fraction are separate samples: 3 of 9 would be 0.33, not 0.42.
    auto* progress =
        new SidebarScanProgress(SidebarScanProgress::Status("Cleanup · 3 of 9", 0.42), side);
    side->layout()->addWidget(progress);
    // Takes up the height left over, so the rows above keep together at the top instead of
    // spreading out.
    static_cast<QVBoxLayout*>(side->layout())->addStretch();
    outer->addWidget(side);

    // Content column.
    auto* content = column(page, 16);
    auto* header = new SectionHeader(Section::cleanup, content);
    header->addTrailing(new ThemedButton("Review", ButtonStyle::ghost, header, driver));
    header->addTrailing(new GlassChip(
        "Advanced", "list.bullet.rectangle", false, [] {}, header));
    content->layout()->addWidget(header);
    content->layout()->addWidget(new SectionHeader(
        std::nullopt, "A very long page title that has to shrink before it is cut short at the end",
        "A subtitle long enough to wrap onto a second line, because the header never truncates "
        "its subtitle and grows taller instead of cutting the text short.",
        content));

    auto* rowOfRing = new QWidget(content);
    auto* ringLayout = new QHBoxLayout(rowOfRing);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    ringLayout->setSpacing(16);
    // The three rings differ in status, and between them show two sizes, and the optional text
    // both given and left out.
    ringLayout->addWidget(
        new ScoreRing(72, HealthStatus::attention, 150, std::nullopt, rowOfRing, driver));
    ringLayout->addWidget(
        new ScoreRing(100, HealthStatus::healthy, 110, QString("All clear"), rowOfRing, driver));
    ringLayout->addWidget(
        new ScoreRing(18, HealthStatus::critical, 110, std::nullopt, rowOfRing, driver));
    ringLayout->addWidget(new OrbSwatch(false, rowOfRing));
    ringLayout->addWidget(new OrbSwatch(true, rowOfRing));
    ringLayout->addStretch();
    content->layout()->addWidget(rowOfRing);

    auto* tiles = new QWidget(content);
    auto* tileLayout = new QHBoxLayout(tiles);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->setSpacing(12);
    // The optional flag appears as true, false and absent, and the Swap tile leaves out its detail
    // text as well, so each form of a tile can be compared in one row.
    tileLayout->addWidget(new StatTile("CPU", "23 %", QString("+4 % since launch"), true, tiles));
    tileLayout->addWidget(new StatTile("Memory", "11.2 GB", QString("-0.8 GB"), false, tiles));
    tileLayout->addWidget(new StatTile("Swap", "0 bytes", std::nullopt, std::nullopt, tiles));
    tileLayout->addWidget(
        new StatTile("Download", "3.4 MB/s", QString("steady"), std::nullopt, tiles));
    content->layout()->addWidget(tiles);

    auto* buttons = new QWidget(content);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 24, 0, 28);
    buttonLayout->setSpacing(12);
    auto* hovered = new ThemedButton("Clean 2.4 GB", ButtonStyle::primary, buttons, driver);
    // Qt sets this attribute when the pointer enters a widget; no pointer moves here, so it is set
    // by hand.
    hovered->setAttribute(Qt::WA_UnderMouse, true); // the hover look
    hovered->setObjectName("hovered");
    buttonLayout->addWidget(hovered);
    auto* quiet = new ThemedButton("Not prominent", ButtonStyle::primary, buttons, driver);
    quiet->setProminent(false);
    buttonLayout->addWidget(quiet);
    auto* disabled = new ThemedButton("Disabled", ButtonStyle::primary, buttons, driver);
    disabled->setEnabled(false);
    buttonLayout->addWidget(disabled);
    auto* focused = new ThemedButton("Secondary", ButtonStyle::secondary, buttons, driver);
    // The test looks the button up by this name, so the two strings must change together. Focus
    // cannot be given here already, because the window is not shown yet.
    focused->setObjectName("focused"); // takes keyboard focus once shown
    buttonLayout->addWidget(focused);
    buttonLayout->addWidget(new ThemedButton("Ghost", ButtonStyle::ghost, buttons, driver));
    content->layout()->addWidget(buttons);

    auto* cards = new QWidget(content);
    auto* cardLayout = new QHBoxLayout(cards);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(16);
    auto* listCard = new GlassCard(14, 16, cards);
    listCard->addContent(new ActionRow(
        {"trash.fill", "Trash", QString("3 items"), 1'234'567, std::nullopt, true, true, false},
        listCard));
    // The markup in the name must appear letter for letter. This row passes 0 where the next
    // passes nullopt and a dash, so a zero and a missing value can be told apart in the picture.
    listCard->addContent(new ActionRow({"doc.text", "Old installer <b>not bold</b>", std::nullopt,
                                        0, std::nullopt, true, std::nullopt, true},
                                       listCard));
    listCard->addContent(new ActionRow({"folder.fill", "Locked folder", QString("Needs access"),
                                        std::nullopt, QString("—"), false, false, false},
                                       listCard));
    // children() also returns objects that are not rows, such as a layout, and the cast passes
    // over them. The loop runs before the pills are added and touches only the rows' width.
    for (QObject* o : listCard->children())
        if (auto* w = qobject_cast<ActionRow*>(o))
            w->setMinimumWidth(360);
    auto* pills = new QWidget(listCard);
    auto* pillLayout = new QHBoxLayout(pills);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    pillLayout->addWidget(new GlassChip(
        "Caches", std::nullopt, true, [] {}, pills));
    pillLayout->addWidget(new GlassChip(
        "Logs", "doc.text", false, [] {}, pills));
    // Given no handler at all, where the other chips get an empty one, so the picture holds both
    // forms.
    pillLayout->addWidget(new GlassChip("Label only", std::nullopt, false, nullptr, pills));
    auto* frame = new GlassFrame(GlassFrame::Kind::chip, pills);
    auto* frameLabel = new QLabel("chip frame", frame);
    frameLabel->setTextFormat(Qt::PlainText);
    frame->contentLayout()->addWidget(frameLabel);
    pillLayout->addWidget(frame);
    pillLayout->addStretch();
    listCard->addContent(pills);
    // The stretches 3 and 2 share the row's width: of 944 pixels, about 566 go here and 378 to the
    // loading card, as far as the minimum widths allow.
    cardLayout->addWidget(listCard, 3);

    auto* loading = new GlassCard(12, 16, cards);
    loading->addContent(new SkeletonList(3, QString("Analyzing your device…"), loading, driver));
    // Item 0 is the skeleton list just added, so this has to follow addContent and nothing may be
    // put into the card before it.
    loading->contentLayout()->itemAt(0)->widget()->setMinimumWidth(300);
    cardLayout->addWidget(loading, 2);
    content->layout()->addWidget(cards);

    auto* empties = new QWidget(content);
    auto* emptyLayout = new QHBoxLayout(empties);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(12);
    emptyLayout->addWidget(new EmptyState({EmptyStateContent::Kind::clean, "Nothing to clean",
                                           QString("Your caches are already tidy."), std::nullopt},
                                          empties));
    emptyLayout->addWidget(
        new EmptyState(EmptyStateContent::unavailable(Section::network, "macOS"), empties));
    emptyLayout->addWidget(new EmptyState(
        {EmptyStateContent::Kind::info, "No activity yet", std::nullopt, std::nullopt}, empties));
    auto* toolTiles = column(empties, 8);
    toolTiles->layout()->addWidget(new ToolIconTile("trash.fill", true, toolTiles));
    toolTiles->layout()->addWidget(
        new ToolIconTile("arrow.triangle.2.circlepath", false, toolTiles));
    toolTiles->layout()->addWidget(new SidebarIconTile("wifi", true, toolTiles));
    emptyLayout->addWidget(toolTiles);
    content->layout()->addWidget(empties);
    static_cast<QVBoxLayout*>(content->layout())->addStretch();
    // The sidebar's width is fixed, so the stretch gives the content all the rest: at 1280 pixels
    // the page is 1232 wide, and 1232 - 248 - 24 leaves 960.
    outer->addWidget(content, 1);
    return page;
}

// A picture that cannot be written fails the test without ending it, so the remaining ones are
// still made.
void save(const QImage& image, const QString& name)
{
    EXPECT_TRUE(test::saveShot(image, name)) << name.toStdString();
}

// Runs four passes, each with a harness of its own so that no override carries over. Each palette
// gives a normal picture, one at double density and a reduced one, six files in all.
TEST(GalleryTest, RendersEveryComponentInBothPalettes)
{
    for (bool dark : {true, false}) {
        for (bool reduced : {false, true}) {
            test::UiHarness ui(dark ? ThemeColors::dark() : ThemeColors::light(), {1280, 1000});
            // Both overrides are set before the gallery is built, so its components are made with
            // them already in force.
            ui.prefs.setReduceTransparencyOverride(reduced);
            ui.prefs.setReduceMotionOverride(reduced);
            buildGallery(ui.root.get(), &ui.driver);
            ui.root->show();
            // Where the window does not become active, the pictures are still made, only without
            // giving the button focus. Tab is named as the reason because focus from the keyboard
            // is what brings out the ring.
            if (QTest::qWaitForWindowActive(ui.root.get()))
                ui.root->findChild<QWidget*>("focused")->setFocus(Qt::TabFocusReason);
            ui.advance(0.6); // the shimmer sweeps and the badge breathes a little
            const QImage image = ui.root->grab().toImage();
            ASSERT_FALSE(image.isNull());
            // The image is measured in device pixels, so this size holds at a pixel ratio of 1; at
            // 2 the grab would be 2560 by 2000.
            EXPECT_EQ(image.size(), QSize(1280, 1000));
            // The dark palette with reduced effects, for example, becomes
            // gallery-dark-reduced.png.
            save(image, QStringLiteral("gallery-%1%2.png")
                            .arg(dark ? "dark" : "light", reduced ? "-reduced" : ""));
            if (reduced)
                continue;
            // The same at twice the pixel density, as on a high-resolution screen.
            QImage twice(ui.root->size() * 2, QImage::Format_ARGB32_Premultiplied);
            // Must be set before rendering: it makes the 1280 by 1000 layout cover all 2560 by
            // 2000 pixels, where without it the page would fill only the top left quarter.
            twice.setDevicePixelRatio(2);
            // A new QImage starts with undefined pixels, so it is cleared before anything is drawn
            // over it.
            twice.fill(Qt::transparent);
            // The widgets paint themselves again at the higher density, so text and curves gain
            // detail that enlarging the first image could not give.
            ui.root->render(&twice);
            save(twice, QStringLiteral("gallery-%1@2x.png").arg(dark ? "dark" : "light"));
        }
    }
}

} // namespace
} // namespace varnelle
