/*
 * Draws the tools page from a ToolsModel and turns clicks into calls on that model. The model's
 * changed signal leads to sync, which publishes the orb's intent, compares a text key of the
 * visible state with the key last built, and replaces the page body when they differ. The body
 * holds the banners and shared cards, then the simple or the advanced layer. The celebration, the
 * confirmation sheet and a pending scroll are not part of the body; sync sees to them afterwards.
 */
#include "features/tools/ToolsView.h"

#include "core/protection/ProtectionWatch.h"
#include "core/settings/ReviewPromptPolicy.h"
#include "core/text/QtStrings.h"
#include "features/tools/CardButton.h"
#include "features/tools/ToolGrid.h"
#include "features/tools/ToolRunOutcome.h"
#include "features/tools/ToolSymbol.h"
#include "features/tools/ToolsModel.h"
#include "shell/AppEnvironment.h"
#include "shell/ScanRunModel.h"
#include "shell/WindowJobs.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/ChapterTile.h"
#include "ui/controls/EmptyState.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/ThemedButton.h"
#include "ui/controls/ToggleSwitch.h"
#include "ui/layout/Layouting.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageMode.h"
#include "ui/page/VerdictCard.h"
#include "ui/page/VerdictVisuals.h"
#include "ui/scan/OrbDock.h"
#include "ui/sheets/CleanupCelebration.h"
#include "ui/sheets/ConfirmationSheet.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/IconTile.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/text/OutsideText.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/FocusKeeper.h"
#include "ui/theme/ThemeColors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace varnelle {

namespace {

// What both layers show when the engine offers no tool.
QWidget* noToolsCard(QWidget* parent)
{
    auto* card = new GlassCard(12, 16, parent);
    card->contentLayout()->addWidget(
        new EmptyState({EmptyStateContent::Kind::info, QStringLiteral("No tools"),
                        QStringLiteral("No utilities are exposed on this computer."),
                        std::string("wrench.and.screwdriver")}));
    return card;
}

} // namespace

ToolsView::ToolsView(AppEnvironment& env, QWidget* parent)
    : ThemedWidget(parent), m_env(env),
      // A tool this page's last showing left running is still this page's: shown again, it
      // shows the run with its Stop, or how it ended meanwhile.
      m_model(takeOrMake<ToolsModel>(
          env.jobs(), JobKey{JobKind::tool}, this, [&] { return new ToolsModel(env, this); },
          &ToolsModel::stopRun))
{
    m_layout = Layouting::Column{}.spacing(16).margins(24, 24, 24, 24).attachTo(this);
    auto* header = new SectionHeader(Section::tools, this);
    header->setModeControl(new PageModeToggle(&m_model->mode(), header));
    m_layout->addWidget(header);
    // rebuild inserts the body at index 1, between the header and this stretch, so a widget added
    // above the body would shift that index.
    m_layout->addStretch(1);

    m_orb = new OrbIntentPublisher(this, &env.scanRun().intents(), m_model->orbIntent());
    m_celebration = new CleanupCelebration(this, ReviewPromptPolicy(env.services().defaults));
    connect(m_model, &ToolsModel::changed, this, &ToolsView::sync);
    // Comes last, as sync uses the orb publisher, the celebration and the layout made above.
    sync();
}

// The confirmation sheet is the screen's child and goes with it.
ToolsView::~ToolsView()
{
    m_env.jobs().leave(m_model);
}

// Runs at each show, also when the window system restores the window. appear reads the tools on a
// worker, so the earlier content stands until changed brings the answer to sync.
void ToolsView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    m_model->appear();
}

// Puts the state that decides what rebuild draws into one string. Anything new that the page shows
// and that can change has to be added here, or its change alone leaves the old widgets standing.
QString ToolsView::stateKey() const
{
    QStringList parts;
    for (const ToolAction& t : m_model->tools())
        parts << qs(t.id) + QLatin1Char(':') + qs(t.nothingToDo.value_or(""));
    const auto helper = m_model->helperState();
    // The running tool's id is followed by the stopping flag: a tool with id x gives x0 while it
    // runs and x1 once it was asked to stop, and an idle page gives -0. A result goes in by its
    // id, which stands for its banner.
    parts << QString::number(static_cast<int>(m_model->mode().mode()))
          << qs(m_model->runningToolID().value_or("-")) + QString::number(m_model->isStopping())
          << (m_model->lastResult() ? m_model->lastResult()->id.toString() : QString())
          << qs(m_model->errorMessage().value_or("-")) << qs(m_model->notice().value_or("-"))
          << (helper ? QString::number(static_cast<int>(helper->kind)) + qs(helper->message)
                     : QStringLiteral("none"))
          << QString::number(m_model->isFreeingMemory()) +
                 qs(m_model->memoryOutcome().value_or("-"))
          << QString::number(m_model->autoMaintenanceOn()) +
                 QString::number(m_model->protectionWatchOn()) +
                 QString::number(m_model->protectionMuted()) +
                 QString::number(m_model->memoryAlertsOn()) +
                 QString::number(m_model->rememberAdvanced());
    return parts.join(QLatin1Char('|'));
}

// Brings the page in line with the model. It can be entered again from inside itself, since
// dismissCelebration, called below, emits changed.
void ToolsView::sync()
{
    // Set before the key is compared, so the orb follows the model even while a held button keeps
    // the old body in place.
    m_orb->setIntent(m_model->orbIntent());
    if (m_model->isRunning())
        m_toldBanners.clear(); // the next run's outcome is news, whatever its words

    const QString key = stateKey();
    if (key != m_shown) {
        // A button held down now would be deleted before its release and the click lost: the
        // page is rebuilt once it is let go (its click, if any, is delivered first).
        if (QAbstractButton* held = heldButton()) {
            if (!m_rebuildWaits) {
                m_rebuildWaits = true;
                QPointer<ToolsView> self(this);
                auto resume = [self] {
                    // Qt emits released before clicked, so syncing right here would replace the
                    // body ahead of the click. The zero timer moves it to a later pass of the
                    // event loop, after the click handlers have run.
                    QTimer::singleShot(0, self, [self] {
                        // The flag is cleared first, so another button held by then can start a
                        // wait of its own. sync takes a fresh key.
                        if (self && std::exchange(self->m_rebuildWaits, false))
                            self->sync();
                    });
                };
                // (A button disabled while held is released too.)
                connect(held, &QAbstractButton::released, this, resume, Qt::SingleShotConnection);
            }
        } else {
            m_shown = key;
            rebuild();
        }
    }
    // The overlay owns a celebration from here on: it clears it when the person dismisses it.
    if (m_model->celebration()) {
        // The result is handed over before dismissCelebration, which clears it in the model. That
        // call emits changed, so a complete sync runs inside it and finds no celebration left.
        m_celebration->setResult(m_model->celebration());
        m_model->dismissCelebration();
    }
    syncConfirmation();
    if (m_model->pendingScrollTarget() && m_model->mode().mode() == PageMode::advanced) {
        const std::string target = *m_model->pendingScrollTarget();
        QPointer<ToolsView> self(this);
        // Put off to a later pass of the event loop, so cards built just now get a chance to be
        // laid out before one of them is scrolled to.
        QTimer::singleShot(0, this, [self, target] {
            if (!self)
                return;
            // Looked up when the timer fires, as a rebuild in between replaces the cards. An id
            // without a card scrolls nowhere.
            auto it = self->m_cards.find(target);
            if (it != self->m_cards.end() && it->second) {
                for (QWidget* w = self->parentWidget(); w; w = w->parentWidget()) {
                    if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                        scroll->ensureWidgetVisible(it->second, 0, 48);
                        break;
                    }
                }
            }
            // Done even when no card was found, otherwise the request would set a new timer at
            // each sync. It emits changed once, and the sync that follows finds no target.
            self->m_model->consumePendingScroll();
        });
    }
}

// Keeps the sheet in step with the model's pending tool, which goes away when it is confirmed,
// when it is cancelled, or when another tool starts to run.
void ToolsView::syncConfirmation()
{
    const auto& pending = m_model->pendingTool();
    if (!pending) {
        if (m_confirmation) {
            // Confirming runs the tool, which clears the pending tool and emits changed, so this
            // code can be reached from inside the sheet's own button. deleteLater keeps the sheet
            // alive until that call has returned.
            m_confirmation->closeQuietly();
            m_confirmation->deleteLater();
        }
        return;
    }
    // changed can fire several times while the question stands, and without this check each signal
    // would open one more sheet.
    if (m_confirmation)
        return;
    QPointer<ToolsModel> model(m_model);
    ConfirmationSheet::Content content;
    content.title = qs(ToolsModel::confirmationTitle(*pending));
    content.text = qs(ToolsModel::confirmationMessage(*pending));
    // However the sheet goes (Cancel, Escape, the close button), nothing stays pending.
    content.buttons = {
        {QStringLiteral("Cancel"),
         ConfirmationSheet::Role::cancel,
         [model] {
             // After a yes the pending tool is already taken out, and cancelPending would still
             // emit changed, so it is called only if a tool waits.
             if (model && model->pendingTool())
                 model->cancelPending();
         },
         {}},
        {qs(pending->title),
         ConfirmationSheet::Role::action,
         [model] {
             if (model)
                 model->confirmPending();
         },
         {}},
    };
    auto* sheet = new ConfirmationSheet(this, std::move(content));
    m_confirmation = sheet;
    m_confirmButton = sheet->button(ConfirmationSheet::Role::action);
    sheet->open();
}

// Searches the body alone, since rebuild does not replace the header's buttons or the sheet's.
// Before the first rebuild there is no body and so no held button.
QAbstractButton* ToolsView::heldButton() const
{
    if (!m_body)
        return nullptr;
    for (QAbstractButton* button : m_body->findChildren<QAbstractButton*>()) {
        if (button->isDown())
            return button;
    }
    return nullptr;
}

// Replaces the body and leaves the header and the stretch. The focus keeper is made while the old
// widgets still stand and restores at the end, when their successors exist.
void ToolsView::rebuild()
{
    const FocusKeeper keeper(this); // a flipped switch keeps the keyboard where it was
    if (m_body) {
        // The old body is hidden at once but deleted later: a click or a flipped switch in it may
        // be what led here, and its signal is still being delivered.
        m_layout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    // Both maps point into the old body. They are emptied before buildAdvanced runs, because
    // toolCard fills them again; the simple layer leaves them empty.
    m_runButtons.clear();
    m_cards.clear();
    m_body = new QWidget(this);
    auto* layout = Layouting::Column{}.spacing(16).attachTo(m_body);
    layout->addWidget(buildBanners());
    layout->addWidget(m_model->mode().mode() == PageMode::advanced ? buildAdvanced()
                                                                   : buildSimple());
    m_layout->insertWidget(1, m_body);
    // A new child stands in front of its older siblings: a celebration showing now (the page
    // is rebuilt as what is left to do is read again after a run) is brought back in front.
    if (CelebrationOverlay* overlay = m_celebration->overlay())
        overlay->raise();
    // A child made after its parent is on screen starts hidden, so it is shown here. Before the
    // page's first show this is skipped, and the body appears together with the page.
    if (isVisible())
        m_body->show();
    keeper.restore(m_body);
}

// The explanation must not be null, while the control at the right may be. Both are taken over by
// giving them parents inside the card. The card is returned without a parent, so the caller has to
// place it.
QWidget* ToolsView::settingsCard(const std::string& symbol, const QString& title,
                                 QWidget* explanation, QWidget* trailing)
{
    auto* card = new GlassCard(12, 16);
    auto* row = new QWidget(card);
    auto* h = Layouting::Row{}.spacing(12).attachTo(row);
    h->addWidget(new ToolSymbol(
                     symbol, 18, [](const ThemeColors& c) { return c.accentText; }, row),
                 0, Qt::AlignTop);
    auto* column = new QWidget(row);
    auto* v = Layouting::Column{}.spacing(2).attachTo(column);
    v->addWidget(new ThemedText(
        title, AppFont::subhead(), [](const ThemeColors& c) { return c.fg; }, column));
    explanation->setParent(column);
    v->addWidget(explanation);
    h->addWidget(column, 1);
    h->addSpacing(8);
    if (trailing) {
        trailing->setParent(row);
        h->addWidget(trailing, 0, Qt::AlignTop);
    }
    card->contentLayout()->addWidget(row);
    return card;
}

// A flip calls set with the new value. The model's setters emit changed, the key differs, and the
// rebuild makes a fresh switch in the new position.
QWidget* ToolsView::switchCard(const std::string& symbol, const QString& title,
                               QWidget* explanation, bool on, std::function<void(bool)> set)
{
    auto* toggle = new ToggleSwitch;
    toggle->setCheckable(true);
    // Set before the connection below is made. The other way round, building a card with its
    // switch on would call set as if the person had flipped it, at each rebuild.
    toggle->setChecked(on);
    toggle->setAccessibleName(title);
    connect(toggle, &QAbstractButton::toggled, this, [set](bool value) { set(value); });
    return settingsCard(symbol, title, explanation, toggle);
}

// Builds the part both layers share. A run that came back with errors can show two banners,
// because the model keeps its result and also a failure message made from it.
QWidget* ToolsView::buildBanners()
{
    auto* group = new QWidget;
    auto* layout = Layouting::Column{}.spacing(16).attachTo(group);
    auto banner = [&](const std::string& symbol, std::function<QColor(const ThemeColors&)> tint,
                      const QString& text) {
        auto* card = new GlassCard(12, 16, group);
        auto* row = new QWidget(card);
        auto* h = Layouting::Row{}.spacing(12).attachTo(row);
        h->addWidget(new ToolSymbol(symbol, 18, std::move(tint), row), 0, Qt::AlignVCenter);
        auto* words = new ThemedText(
            text, AppFont::body(), [](const ThemeColors& c) { return c.fg; }, row);
        // A text gets the status role the first time it is shown. A rebuild for another reason,
        // such as a flipped switch, shows the same words without it.
        if (!m_toldBanners.contains(text)) {
            words->setRole(ThemedText::Role::status);
            m_toldBanners.append(text);
        }
        h->addWidget(words, 1);
        card->contentLayout()->addWidget(row);
        layout->addWidget(card);
    };
    if (const auto& result = m_model->lastResult()) {
        const bool clean = result->errors.empty();
        banner(
            clean ? "checkmark.seal.fill" : "exclamationmark.circle.fill",
            [clean](const ThemeColors& c) { return clean ? c.success : c.warn; },
            qs(ToolRunOutcome::bannerText(*result)));
    }
    if (const auto& error = m_model->errorMessage())
        banner(
            "exclamationmark.triangle.fill", [](const ThemeColors& c) { return c.warn; },
            qs(*error));
    if (const auto& notice = m_model->notice())
        banner(
            "checkmark.circle.fill", [](const ThemeColors& c) { return c.success; }, qs(*notice));

    // The disk speed test is its own screen; the card asks the window to open it.
    auto* chevron =
        new ToolSymbol("chevron.right", 12, [](const ThemeColors& c) { return c.muted; });
    auto* speed = new CardButton(
        settingsCard(
            SymbolCatalog::contains("speedometer") ? "speedometer" : "externaldrive.fill",
            QStringLiteral("Disk speed test"),
            new ThemedText(QStringLiteral("Measure how fast this disk actually reads and "
                                          "writes, with the memory cache switched off so the "
                                          "numbers are the disk and not your RAM."),
                           AppFont::caption(), &ThemeColors::muted),
            chevron),
        group);
    speed->setAccessibleName(QStringLiteral("Disk speed test"));
    speed->setAccessibleDescription(QStringLiteral("Opens the disk speed test"));
    connect(speed, &QAbstractButton::clicked, m_model, &ToolsModel::openDiskSpeed);
    layout->addWidget(speed);

    if (const auto helper = m_model->helperState()) {
        using Kind = HelperState::Kind;
        QString label = QStringLiteral("Install");
        if (helper->kind == Kind::ready)
            label = QStringLiteral("Remove");
        else if (helper->kind == Kind::awaitingApproval)
            label = QStringLiteral("Open Settings");
        auto* button = new ThemedButton(label, helper->kind == Kind::ready ? ButtonStyle::secondary
                                                                           : ButtonStyle::primary);
        button->setDesignWidth(140);
        // What the button installs, removes or opens Settings for.
        button->setAccessibleName(helper->kind == Kind::awaitingApproval
                                      ? label
                                      : label + QStringLiteral(" system-level cleanup helper"));
        button->setAccessibleDescription(QStringLiteral("System-level cleanup"));
        // Install and Open Settings both call installHelper: the wording follows the helper's
        // kind, while the model has one call for either.
        if (helper->kind == Kind::ready)
            connect(button, &QAbstractButton::clicked, m_model, &ToolsModel::removeHelper);
        else
            connect(button, &QAbstractButton::clicked, m_model, &ToolsModel::installHelper);
        QWidget* trailing = button;
        QWidget* explanation =
            new ThemedText(qs(helper->explanation()), AppFont::caption(), &ThemeColors::muted);
        if (helper->kind == Kind::ready) {
            // What the installed helper is for, reachable from here.
            trailing = new QWidget;
            auto* buttons = Layouting::Column{}.spacing(8).attachTo(trailing);
            const bool freeing = m_model->isFreeingMemory();
            auto* free = new ThemedButton(freeing ? QStringLiteral("Freeing\u2026")
                                                  : QStringLiteral("Free inactive memory"),
                                          ButtonStyle::primary, trailing);
            free->setDesignWidth(180);
            free->setEnabled(!freeing);
            connect(free, &QAbstractButton::clicked, m_model, &ToolsModel::freeInactiveMemory);
            buttons->addWidget(free);
            button->setParent(trailing);
            button->setDesignWidth(180);
            buttons->addWidget(button);
            // A cancelled request leaves an empty outcome, which puts up no line. Otherwise the
            // explanation and the outcome share a small column, which is then handed to
            // settingsCard as the explanation.
            if (const auto& outcome = m_model->memoryOutcome(); outcome && !outcome->empty()) {
                auto* text = new QWidget;
                auto* v = Layouting::Column{}.spacing(2).attachTo(text);
                explanation->setParent(text);
                v->addWidget(explanation);
                v->addWidget(new ThemedText(
                    qs(*outcome), AppFont::caption(), [](const ThemeColors& c) { return c.fg; },
                    text));
                explanation = text;
            }
        }
        layout->addWidget(settingsCard(helper->kind == Kind::ready ? "lock.open.fill" : "lock.fill",
                                       QStringLiteral("System-level cleanup"), explanation,
                                       trailing));
    }
    return group;
}

// Shows at most four tools as tiles, the number simpleTiles stops at. The layer is returned
// without a parent and rebuild's layout takes it in.
QWidget* ToolsView::buildSimple()
{
    auto* layer = new QWidget;
    auto* layout = Layouting::Column{}.spacing(16).attachTo(layer);
    QPointer<ToolsModel> model(m_model);
    auto toAdvanced = [model] {
        if (model)
            model->mode().setMode(PageMode::advanced);
    };
    const auto& tools = m_model->tools();
    // Returning here also keeps the ring below from dividing by a tool count of zero.
    if (tools.empty()) {
        layout->addWidget(noToolsCard(layer));
        auto* more =
            new ThemedButton(QStringLiteral("Show every detail"), ButtonStyle::secondary, layer);
        more->setDesignMaximumWidth(220);
        connect(more, &QAbstractButton::clicked, layer, toAdvanced);
        layout->addWidget(more);
        return layer;
    }
    const ThemeColors& c = colors();
    // The ring counts what the headline counts: a tool with nothing to do is offered but not
    // ready, and a full ring reading "2 tools ready" beside "Nothing to do here yet." says two
    // things at once.
    // While a tool runs the ring says so, as the headline does: what runs is not "ready".
    const auto ready = std::count_if(tools.begin(), tools.end(), hasWorkToDo);
    // With three tools of which two have work, the ring is filled to 2/3 and reads 2, tools ready.
    // While a tool runs it is full and reads 1, as the model allows one run at a time.
    auto* ring =
        m_model->isRunning()
            ? new VerdictStatusRing(1.0, c.accent, "wrench.and.screwdriver.fill",
                                    QStringLiteral("1"), QStringLiteral("tool running"), 136)
            : new VerdictStatusRing(
                  static_cast<double>(ready) / static_cast<double>(tools.size()), c.success,
                  "wrench.and.screwdriver.fill", QString::number(ready),
                  ready == 1 ? QStringLiteral("tool ready") : QStringLiteral("tools ready"), 136);
    layout->addWidget(new VerdictCard(
        qs(m_model->simpleHeadline()),
        QStringLiteral("Each one does a single, specific thing, and Varnelle says exactly what "
                       "before it runs \u2014 anything destructive asks first."),
        std::nullopt, QStringLiteral("Show every detail"), toAdvanced, ring, layer));
    std::vector<ChapterTileContent> tiles;
    for (const auto& t : m_model->simpleTiles()) {
        const std::string id = t.id;
        // Once the stop was asked for, the tile has no Stop label; a tap would still reach
        // stopRun, which ignores a repeat.
        if (t.running) {
            // The running tool's tile says so and stops it, as its card and the orb do.
            tiles.emplace_back(qs(t.id), qs(t.name),
                               t.stopping ? QStringLiteral("Stopping\u2026")
                                          : QStringLiteral("Running\u2026"),
                               1.0, t.stopping ? QString() : orbVerbLabel(OrbVerb::stop),
                               c.rotation(t.palette), qs(t.hint), [model] {
                                   if (model)
                                       model->stopRun();
                               });
            continue;
        }
        // A tap here does not run the tool. openInAdvanced notes the id and switches the mode, and
        // sync then scrolls to the tool's card.
        tiles.emplace_back(qs(t.id), qs(t.name),
                           t.ready ? QStringLiteral("Ready") : QStringLiteral("Nothing to do"),
                           t.ready ? 1.0 : 0.0, QStringLiteral("one tap"), c.rotation(t.palette),
                           qs(t.hint), [model, id] {
                               if (model)
                                   model->openInAdvanced(id);
                           });
    }
    layout->addWidget(new ChapterTileGrid(std::move(tiles), layer));
    return layer;
}

// The card ends in one of three forms: a sentence when there is nothing to do, a Stop button while
// this tool runs, or its run button. What all three need is done above the first return.
QWidget* ToolsView::toolCard(const ToolAction& tool)
{
    auto* card = new GlassCard(12, 12);
    // 190 points tall, taller where a large desktop font needs it.
    card->setMinimumHeight(190);
    card->contentLayout()->setSpacing(8);
    auto* top = new QWidget(card);
    auto* h = new QHBoxLayout(top);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new ToolIconTile(tool.iconName, tool.isDestructive, top));
    h->addStretch(1);
    if (m_model->runningToolID() == tool.id) {
        // The spinner says something runs; the words say what, as the simple layer's tile does.
        h->addWidget(new BusyIndicator([](const ThemeColors& c) { return c.accent; }, top));
        h->addWidget(new ThemedText(m_model->isStopping() ? QStringLiteral("Stopping\u2026")
                                                          : QStringLiteral("Running\u2026"),
                                    AppFont::caption(), &ThemeColors::muted, top,
                                    ThemedText::Wrap::singleLine));
    }
    card->contentLayout()->addWidget(top);
    card->contentLayout()->addWidget(new ThemedText(
        qs(tool.title), AppFont::subhead(), [](const ThemeColors& c) { return c.fg; }, card,
        ThemedText::Wrap::singleLine));
    auto* subtitle =
        new ThemedText(qs(tool.subtitle), AppFont::caption(), &ThemeColors::muted, card);
    // Room for three lines is kept even for a shorter text, so cards with short and longer
    // subtitles keep their shape: at a line spacing of 15 pixels that is 45.
    subtitle->setMinimumHeight(QFontMetrics(AppFont::caption()).lineSpacing() * 3);
    card->contentLayout()->addWidget(subtitle);
    card->contentLayout()->addStretch(1);
    // Registered before the returns below, so a scroll from a simple tile finds the card in each
    // of its forms.
    m_cards[tool.id] = card;
    if (tool.nothingToDo) {
        // Nothing to run: the card says why in place of the button.
        card->contentLayout()->addWidget(
            new ThemedText(qs(*tool.nothingToDo), AppFont::caption(), &ThemeColors::muted, card));
        return card;
    }
    QPointer<ToolsModel> model(m_model);
    if (m_model->runningToolID() == tool.id) {
        // The running tool's card carries its Stop too: the orb stops a guided scan first
        // while one runs.
        auto* stop =
            new ThemedButton(actionText(orbVerbLabel(OrbVerb::stop)), ButtonStyle::secondary, card);
        stop->setAccessibleName(qs("Stop " + tool.title));
        stop->setEnabled(!m_model->isStopping());
        connect(stop, &QAbstractButton::clicked, card, [model] {
            if (model)
                model->stopRun();
        });
        card->contentLayout()->addWidget(stop);
        m_runButtons[tool.id] = stop;
        return card;
    }
    auto* run = new ThemedButton(actionText(qs(tool.runLabel())), ButtonStyle::secondary, card);
    run->setAccessibleName(qs("Run " + tool.title));
    run->setEnabled(!m_model->isRunning());
    // The tool is captured by value, because the model replaces its list at each load and a
    // reference into it would dangle. attemptRun then decides whether to run it or, for a
    // destructive tool, to ask first.
    connect(run, &QAbstractButton::clicked, card, [model, tool] {
        if (model)
            model->attemptRun(tool);
    });
    card->contentLayout()->addWidget(run);
    m_runButtons[tool.id] = run;
    return card;
}

// The scheduler, protection and memory cards appear only where the engine or the environment
// offers the feature. The card for remembering the Advanced view depends on neither and is shown
// in any case.
QWidget* ToolsView::buildAdvanced()
{
    auto* layer = new QWidget;
    auto* layout = Layouting::Column{}.spacing(16).attachTo(layer);
    QPointer<ToolsModel> model(m_model);
    // Turns a setter of the model into the callback switchCard wants. It goes through data()
    // because QPointer has no ->* operator of its own.
    auto setter = [model](void (ToolsModel::*set)(bool)) {
        return [model, set](bool on) {
            if (model)
                (model.data()->*set)(on);
        };
    };
    if (m_model->hasScheduler())
        layout->addWidget(switchCard(
            "clock.arrow.2.circlepath", QStringLiteral("Scheduled maintenance"),
            new ThemedText(
                QStringLiteral("Let Varnelle run a safe background scan periodically and "
                               "record what's reclaimable to your history. It never deletes "
                               "anything on its own."),
                AppFont::caption(), &ThemeColors::muted),
            m_model->autoMaintenanceOn(), setter(&ToolsModel::setAutoMaintenance)));
    if (m_model->hasProtectionWatch()) {
        auto* text = new QWidget;
        auto* v = Layouting::Column{}.spacing(2).attachTo(text);
        v->addWidget(
            new ThemedText(qs(ProtectionWatch::cardStatusText(m_model->protectionWatchOn())),
                           AppFont::caption(), &ThemeColors::muted, text));
        // Known only after a worker has asked whether notifications are allowed. The answer is
        // part of the key, so the warning comes with a later rebuild, and it goes again when
        // protection is switched off.
        if (m_model->protectionMuted())
            v->addWidget(new ThemedText(
                QStringLiteral("Background protection is on, but notifications "
                               "are turned off for Varnelle \u2014 it has no way "
                               "to tell you when something changes."),
                AppFont::caption(), [](const ThemeColors& c) { return c.warn; }, text));
        layout->addWidget(
            switchCard("shield.lefthalf.filled", QStringLiteral("Background protection"), text,
                       m_model->protectionWatchOn(), setter(&ToolsModel::setProtectionWatch)));
    }
    // Without a stored choice memoryAlertsOn gives true. The sentence and the switch read the same
    // value, so a flip rebuilds the two together.
    if (m_model->hasMemoryWatch())
        layout->addWidget(switchCard(
            "memorychip", QStringLiteral("Memory alerts"),
            new ThemedText(
                m_model->memoryAlertsOn()
                    ? QStringLiteral("On: while Varnelle is open \u2014 even with its window "
                                     "closed \u2014 it tells you when your computer has been short "
                                     "on memory for a while, so you can close something "
                                     "before things slow down.")
                    : QStringLiteral("Off: Varnelle does not watch memory in the background. "
                                     "The Performance page still shows it live while you "
                                     "look."),
                AppFont::caption(), &ThemeColors::muted),
            m_model->memoryAlertsOn(), setter(&ToolsModel::setMemoryAlerts)));
    layout->addWidget(switchCard(
        "rectangle.on.rectangle", QStringLiteral("Remember Advanced view"),
        new ThemedText(
            QStringLiteral("Off: every page opens Simple each time you come back to it, and "
                           "switching to Advanced lasts until you leave the page. On: each "
                           "page reopens in whichever view you left it in."),
            AppFont::caption(), &ThemeColors::muted),
        m_model->rememberAdvanced(), setter(&ToolsModel::setRememberAdvanced)));

    const auto& tools = m_model->tools();
    if (tools.empty()) {
        layout->addWidget(noToolsCard(layer));
    } else {
        std::vector<QWidget*> cards;
        for (const auto& tool : tools)
            cards.push_back(toolCard(tool));
        layout->addWidget(new ToolGrid(std::move(cards), layer));
    }

    auto* intro = new ThemedButton(QStringLiteral("Show intro"), ButtonStyle::secondary);
    intro->setDesignWidth(140);
    // showIntro posts a notification and changes nothing on this page, so no rebuild follows.
    connect(intro, &QAbstractButton::clicked, m_model, &ToolsModel::showIntro);
    layout->addWidget(settingsCard(
        "graduationcap.fill", QStringLiteral("New to Varnelle?"),
        new ThemedText(
            QStringLiteral("Replay the quick intro that explains what Varnelle does and how "
                           "the one-tap scan works."),
            AppFont::caption(), &ThemeColors::muted),
        intro));
    layout->addWidget(new PlatformNoteCard(
        PlatformNoteCard::countingTitle,
        QStringLiteral("A size shown on a tool is read from your computer when this page "
                       "opens."),
        layer));
    return layer;
}

} // namespace varnelle
