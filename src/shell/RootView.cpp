#include "shell/RootView.h"

#include "shell/AppEnvironment.h"
#include "shell/ScreenFactories.h"
#include "shell/SidebarColumn.h"
#include "ui/AuroraBackground.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace varnelle {

RootView::RootView(AppServices services, const ScreenFactories& screens, QWidget* parent)
    : QWidget(parent), m_env(new AppEnvironment(std::move(services), this)), m_screens(screens),
      m_sidebar(new SidebarColumn(m_env->themeController(), this)), m_detail(new QWidget(this)),
      m_detailLayout(new QVBoxLayout(m_detail)), m_aurora(AuroraBackground::putBehind(this))
{
    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail, 1);

    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    // The clear band at the end of every page takes no clicks of its own.
    m_detailLayout->addSpacing(orbClearance);

    connect(m_sidebar, &SidebarColumn::sectionChosen, this, [this](Section section) {
        if (section != m_selection)
            setSelection(section);
    });
    buildPage();
}

RootView::~RootView() = default;

void RootView::setSelection(Section section)
{
    m_selection = section;
    m_sidebar->setSelection(section);
    buildPage();
    emit selectionChanged(section);
}

void RootView::buildPage()
{
    if (m_page) {
        m_detailLayout->removeWidget(m_page);
        delete m_page;
    }
    m_scroller = nullptr;
    if (ScreenFactories::pageScrolls(m_selection)) {
        auto* scroll = new QScrollArea(m_detail);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setAutoFillBackground(false);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        m_screen = m_screens.build(m_selection, *m_env, nullptr);
        m_screen->setAutoFillBackground(false);
        scroll->setWidget(m_screen);
        m_page = scroll;
        m_scroller = scroll;
    } else {
        m_screen = m_screens.build(m_selection, *m_env, m_detail);
        m_page = m_screen;
    }
    m_detailLayout->insertWidget(0, m_page, 1);
    m_page->show();
}

} // namespace varnelle
