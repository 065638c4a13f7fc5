#include "ui/layout/Layouting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace varnelle;

namespace {

// What each entry of a box layout is, as a short word per entry.
std::vector<std::string> layoutEntries(QLayout* layout)
{
    std::vector<std::string> out;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget())
            out.push_back(item->widget()->objectName().toStdString());
        else if (item->layout())
            out.push_back("layout");
        else if (auto* spacer = item->spacerItem())
            out.push_back(spacer->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding ||
                                  spacer->sizePolicy().verticalPolicy() == QSizePolicy::Expanding
                              ? "stretch"
                              : "space");
    }
    return out;
}

QWidget* namedLabel(const char* name)
{
    auto* w = new QLabel;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// A row lists its entries in order, leaves out a null widget (a part shown only sometimes),
// and gives its stretches their factors; a column nests a row as a layout of its own.
TEST(Layouting, EntriesInOrderWithNullLeftOut)
{
    QWidget host;
    QWidget* absent = nullptr;
    auto* column = Layouting::Column{namedLabel("title"),
                                     Layouting::Row{namedLabel("icon"), absent,
                                                    Layouting::Stretch{2}, namedLabel("size")},
                                     Layouting::Space{8}, namedLabel("actions")}
                       .attachTo(&host);
    ASSERT_EQ(host.layout(), column);
    EXPECT_EQ(layoutEntries(column),
              (std::vector<std::string>{"title", "layout", "space", "actions"}));
    auto* row = qobject_cast<QHBoxLayout*>(column->itemAt(1)->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(layoutEntries(row), (std::vector<std::string>{"icon", "stretch", "size"}));
    EXPECT_EQ(row->stretch(1), 2);
    // Every widget belongs to the host from the moment it is laid out.
    EXPECT_EQ(host.findChild<QLabel*>(QStringLiteral("size"))->parentWidget(), &host);
}

// Without a word about them a row has no margins and no spacing (never the style's), and what
// it is told is what it keeps, along with a widget's own stretch and alignment.
TEST(Layouting, SpacingMarginsAndCells)
{
    auto bare = std::unique_ptr<QWidget>(Layouting::Row{namedLabel("a")}.emerge());
    auto* plain = qobject_cast<QHBoxLayout*>(bare->layout());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->spacing(), 0);
    EXPECT_EQ(plain->contentsMargins(), QMargins());

    QWidget host;
    QWidget* grow = namedLabel("grow");
    QWidget* top = namedLabel("top");
    auto* column = Layouting::Column{{grow, 1}, {top, 0, Qt::AlignTop}}
                       .spacing(12)
                       .margins(1, 2, 3, 4)
                       .align(Qt::AlignTop)
                       .attachTo(&host);
    EXPECT_EQ(column->spacing(), 12);
    EXPECT_EQ(column->contentsMargins(), QMargins(1, 2, 3, 4));
    EXPECT_EQ(column->alignment(), Qt::AlignTop);
    EXPECT_EQ(column->stretch(0), 1);
    EXPECT_EQ(column->itemAt(1)->alignment(), Qt::AlignTop);

    // A layout on its own has no widget until a parent takes it.
    auto* loose = Layouting::Row{}.spacing(4).layout();
    EXPECT_EQ(loose->parentWidget(), nullptr);
    EXPECT_EQ(loose->spacing(), 4);
    column->addLayout(loose);
}

// setShown tells whether the layout around the widget changed.
TEST(Layouting, SetShownSaysWhenItChanged)
{
    QWidget host;
    QWidget* part = namedLabel("part");
    Layouting::Column{part}.attachTo(&host);
    EXPECT_FALSE(Layouting::setShown(part, true));
    EXPECT_TRUE(Layouting::setShown(part, false));
    EXPECT_FALSE(Layouting::setShown(part, false));
    EXPECT_TRUE(Layouting::setShown(part, true));
}
