/*
 * Draws the assistant page from its model and turns clicks, keys and page visibility into calls on
 * that model. What the model reports through its changed signal ends in sync(), which brings the
 * composer, error card, body and two dialogs into line with it. A new stateKey() replaces the
 * whole body, while new messages are only appended to the chat already shown. Button handlers
 * therefore change the model and leave the widgets to sync(). The column keeps an order that the
 * inserts rely on: header, error card if there is one, body, trailing stretch.
 */
#include "features/insights/AskVarnelleView.h"

#include "core/base/AppNotificationCenter.h"
#include "core/base/AppNotificationName.h"
#include "core/capabilities/MaintenanceEngine.h"
#include "core/text/QtStrings.h"
#include "features/insights/AskVarnelleGroundingLayer.h"
#include "features/insights/ChatBubble.h"
#include "features/insights/EyebrowLabel.h"
#include "features/insights/ReportButton.h"
#include "shell/AppEnvironment.h"
#include "ui/accessibility/ReaderAnnouncement.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/SymbolButton.h"
#include "ui/controls/ThemedButton.h"
#include "ui/layout/Layouting.h"
#include "ui/page/AdvancedLayerWidgets.h"
#include "ui/page/PageLifetime.h"
#include "ui/page/PageMode.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/surfaces/Divider.h"
#include "ui/surfaces/GlassCard.h"
#include "ui/surfaces/GlassFrame.h"
#include "ui/surfaces/GlassSurface.h"
#include "ui/surfaces/SymbolCatalog.h"
#include "ui/theme/FocusKeeper.h"

#include "ui/surfaces/SymbolView.h"
#include "ui/text/ThemedText.h"
#include "ui/theme/AppFont.h"
#include "ui/theme/ScrollBarStyle.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/ThemeHost.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace varnelle {

namespace {

using Role = AskVarnelleModel::ChatMessage::Role;

} // namespace

// The model is used without a check, so it must not be null, and it must outlive this view, whose
// destructor still calls it. The widgets are all built before the signals are connected and sync()
// runs last.
AskVarnelleView::AskVarnelleView(AskVarnelleModel* model, QWidget* parent)
    : ThemedWidget(parent), m_model(model), m_scroll(new QScrollArea(this)),
      m_composer(new QWidget(this)), m_divider(new Divider(this)), m_input(new QPlainTextEdit),
      m_send(nullptr), m_poll(new QTimer(this))
{
    setObjectName(QStringLiteral("askVarnelle"));
    m_scroll->setFocusPolicy(Qt::ClickFocus); // a container, not a Tab stop
    auto* layout = Layouting::Column{}.spacing(0).attachTo(this);

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    auto* outer = new QHBoxLayout(content);
    // The column is as tall as its text needs at the width it is given (not at the narrowest
    // width its texts allow), so a short page does not scroll.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    // An explicit minimum takes the place of the layout's own minimum size hint, which the scroll
    // area would otherwise measure the page against.
    content->setMinimumSize(1, 1);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    auto* columnWidget = new QWidget(content);
    // With the 24 margins on both sides, the column stops growing once the page is wider than
    // 1028.
    columnWidget->setMaximumWidth(980);
    m_column = Layouting::Column{}.spacing(16).attachTo(columnWidget);
    outer->addWidget(columnWidget, 1);

    auto* header = new SectionHeader(QStringLiteral("Varnelle"), QStringLiteral("Ask Varnelle"),
                                     QStringLiteral("Ask about your device — grounded in your "
                                                    "latest scan"),
                                     columnWidget);
    header->setModeControl(new PageModeToggle(&m_model->mode(), header));
    m_column->addWidget(header);
    // This stretch stays the last item: rebuild() inserts the body just before it, and it takes up
    // the spare height under a short page.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    ScrollBarStyle::clearBackground(m_scroll);
    layout->addWidget(m_scroll, 1);

    // The input bar: the growing field on a chip and the send button.
    layout->addWidget(m_divider);
    auto* bar = Layouting::Row{}.spacing(8).margins(12, 12, 12, 12).attachTo(m_composer);
    // The field on a glass chip, which pads it 12 × 8.
    auto* chip = new GlassFrame(GlassFrame::Kind::chip, m_composer);
    m_input->setParent(chip);
    m_input->setObjectName(QStringLiteral("askVarnelle.input"));
    m_input->setAccessibleName(QStringLiteral("Ask about your device"));
    m_input->setPlaceholderText(QStringLiteral("Ask about your device…"));
    m_input->setFrameShape(QFrame::NoFrame);
    m_input->setFont(AppFont::body());
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    m_input->setTabChangesFocus(true);
    m_input->viewport()->setAutoFillBackground(false);
    // fitInput() counts the height of the text lines, so a document margin would take room from
    // them.
    m_input->document()->setDocumentMargin(0);
    m_input->installEventFilter(this);
    chip->contentLayout()->addWidget(m_input);
    bar->addWidget(chip, 1, Qt::AlignVCenter);
    auto* send = new SymbolButton(
        "arrow.up.circle.fill", 30, [](const ThemeColors& c) { return c.accent; },
        QStringLiteral("Send"), m_composer);
    send->setObjectName(QStringLiteral("askVarnelle.send"));
    // m_send is null up to here and sync() uses it unchecked, so nothing above may trigger a
    // sync().
    m_send = send;
    bar->addWidget(send, 0, Qt::AlignVCenter);
    layout->addWidget(m_composer);

    // Typing flows from the field to the model here; sync() carries the other direction and blocks
    // this signal while it does, so the two cannot chase each other.
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        m_model->setDraft(m_input->toPlainText());
        fitInput();
    });
    connect(m_send, &QAbstractButton::clicked, this, [this] { m_model->submitDraft(); });
    connect(m_model, &AskVarnelleModel::changed, this, &AskVarnelleView::sync);
    connect(m_model, &AskVarnelleModel::messageAdded, this, [] {
        // The conversation does not scroll by itself: the person keeps their place.
    });
    // Whether a model server is there is asked again now and then while the page is shown.
    m_poll->setInterval(10'000);
    // The timer is only prepared here, at 10 seconds a tick. showEvent() starts it and hideEvent()
    // stops it.
    connect(m_poll, &QTimer::timeout, m_model, &AskVarnelleModel::refreshAvailability);
    // Gives the empty field its one-line height; the sync() after it sizes the field again only if
    // the model already holds a draft.
    fitInput();
    sync();
}

// Builds the model from the environment's services, then the view on top of it. The model starts
// without a parent because the view needs it first; it is then handed to the view, so deleting the
// view deletes both. A change in the environment is passed on as the model's own changed signal
// and so reaches sync().
AskVarnelleView* AskVarnelleView::make(AppEnvironment& env, QWidget* parent)
{
    AskVarnelleModel::Dependencies deps;
    // The process's one client; absent, the page reads as having no model server.
    deps.assistant = env.services().assistant;
    // The callbacks can be called after the environment is gone. The QPointer is null by then, so
    // the grounding comes back empty and a scan request does nothing.
    QPointer<AppEnvironment> environment(&env);
    deps.grounding = [environment] {
        return environment ? AssistantGrounding::read(environment->healthSnapshotCache())
                           : AssistantGrounding();
    };
    deps.reportStore = env.services().aiReportStore;
    // This callback captures the engine itself, so asking for the name does not go through the
    // environment.
    deps.deviceName = [engine = env.sharedEngine()] { return engine->deviceName(); };
    // What the "Run Halvorn Scan" command asks: the overview, and its guided scan.
    deps.runScan = [environment] {
        if (!environment)
            return;
        // The section is set before the notification is posted, so a handler that runs during
        // post() already finds it pending.
        environment->navigator().setPendingSection(Section::halvorn);
        environment->center().post(AppNotificationName::varnelleRunScan);
    };
    deps.defaults = env.services().defaults;
    auto* model = new AskVarnelleModel(std::move(deps));
    auto* view = new AskVarnelleView(model, parent);
    model->setParent(view);
    // The page follows the overview's newest results.
    connect(&env, &AppEnvironment::changed, model, &AskVarnelleModel::changed);
    return view;
}

// The model can still be called here even when it is the view's child, because QObject deletes
// children in its own destructor, after this body has run.
AskVarnelleView::~AskVarnelleView()
{
    // The report sheets are the page's children and go with it.
    m_model->endChatSession();
}

void AskVarnelleView::showEvent(QShowEvent* event)
{
    ThemedWidget::showEvent(event);
    restyleInput();
    // The page can be shown many times, and without the unique connection each show would add one
    // more restyle per colour change. Qt can only detect such duplicates for member functions, so
    // a lambda would not do here.
    if (auto* host = ThemeHost::find(this))
        connect(host, &ThemeHost::colorsChanged, this, &AskVarnelleView::restyleInput,
                Qt::UniqueConnection);
    m_model->refreshAvailability();
    m_poll->start();
}

void AskVarnelleView::hideEvent(QHideEvent* event)
{
    ThemedWidget::hideEvent(event);
    // No availability checks run for a hidden page. On return showEvent() asks at once, without
    // waiting for the first tick.
    m_poll->stop();
    // Leaving the page, or the window going to the tray, ends the model's session; the
    // conversation stays on screen.
    m_model->endChatSession();
}

// Sees the field's key presses before the field does, through the filter installed in the
// constructor. Returning true keeps Return from the field, so it adds no line break, whatever
// submitDraft() makes of the draft.
bool AskVarnelleView::eventFilter(QObject* watched, QEvent* event)
{
    // Return sends; Shift+Return starts a new line.
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt reports the keypad's key as Key_Enter, apart from Key_Return. Shift is the only
        // modifier looked at, so Ctrl+Return sends as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            m_model->submitDraft();
            return true;
        }
    }

    return ThemedWidget::eventFilter(watched, event);
}

// Copies the theme's colours into the field's palette, at each show and each colour change. The
// transparent base, with the viewport's fill switched off, lets the chip behind show through.
void AskVarnelleView::restyleInput()
{
    const auto& c = colors();
    QPalette pal = m_input->palette();
    pal.setColor(QPalette::Text, c.fg);
    pal.setColor(QPalette::PlaceholderText, c.faint);
    pal.setColor(QPalette::Base, Qt::transparent);
    m_input->setPalette(pal);
}

// Adds up the wrapped lines of each paragraph and fixes the field's height to the sum. A paragraph
// that wraps to two lines and a short one after it make three; seven lines are cut to four.
void AskVarnelleView::fitInput()
{
    // From one line to four, then the field scrolls.
    const QFontMetricsF m(AppFont::body());
    int lines = 0;
    // The floor of 40 keeps a field that has hardly any width yet from counting a line for nearly
    // every word.
    const double width = std::max(40, m_input->viewport()->width());
    for (QTextBlock block = m_input->document()->begin(); block.isValid(); block = block.next()) {
        const QRectF r = m.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, block.text());
        // Rounding absorbs the small difference between the measured height and whole line
        // spacings. An empty paragraph measures nothing but still takes up a line, hence the
        // minimum of one.
        lines += std::max(1, int(std::round(r.height() / m.lineSpacing())));
    }
    lines = std::clamp(lines, 1, 4);
    // With a line spacing of 18.4, two lines need 36.8, rounded up to 37, and the 4 spare pixels
    // make 41.
    m_input->setFixedHeight(int(std::ceil(lines * m.lineSpacing())) + 4);
}

// Joins into one string the values whose change calls for a new body. If rebuild() comes to depend
// on another value, it has to be added here, or the page keeps the old one until something else in
// the key changes.
QString AskVarnelleView::stateKey() const
{
    const auto& m = *m_model;
    const auto grounding = m.grounding();
    QStringList parts;
    // The messages and the wait for an answer are not in it: bubbles are added to the chat as
    // they come (fillChat), the ones shown stay.
    parts << QString::number(int(m.mode().mode())) << m.filter() << QString::number(m.isUsable())
          << qs(grounding.snapshotJSON) << qs(grounding.templateSummary)
          << QString::number(grounding.suggestions.size()) << QString::number(m.canReport())
          << qs(m.serverNeeds().value_or(std::string()));
    return parts.join(QLatin1Char('|'));
}

// Can run any number of times: the steps compare the model with what is shown, so a signal that
// changes nothing on the page leaves its widgets in place.
void AskVarnelleView::sync()
{
    const bool composer = m_model->showsComposer();
    // Read before setVisible() changes it. isHidden() is the composer's own flag; isVisible() is
    // also false whenever the page is off screen, so it would take each sync() there for an
    // opening.
    const bool appearing = composer && m_composer->isHidden();
    m_composer->setVisible(composer);
    m_divider->setVisible(composer);
    // The field takes the keyboard when the chat opens, so typing goes to the question.
    if (appearing && isVisible())
        m_input->setFocus(Qt::OtherFocusReason);
    // Typing has already made the two texts equal, so only a draft changed on the model's side
    // gets in here. Setting the text regardless would reset the cursor and the undo history each
    // time.
    if (m_input->toPlainText() != m_model->draft()) {
        // With the signals blocked, textChanged does not write the draft back to the model, and
        // for the same reason fitInput() has to be called by hand.
        const QSignalBlocker block(m_input);
        m_input->setPlainText(m_model->draft());
        fitInput();
    }
    m_send->setEnabled(m_model->canSend());

    // The error card sits between the header and the page's content.
    const std::optional<std::string>& error = m_model->errorMessage();
    const QString errorKey = error ? qs(*error) : QString();
    // The card carries its message as a property, so the same message keeps its card and a
    // different one, or none, removes it.
    if (m_errorCard && m_errorCard->property("message").toString() != errorKey) {
        m_column->removeWidget(m_errorCard);
        m_errorCard->hide();
        // The card's own Dismiss button may be what led here, and it must not be destroyed while
        // its click is still being handled.
        m_errorCard->deleteLater();
        m_errorCard = nullptr;
    }
    if (error && !m_errorCard) {
        m_errorCard = buildErrorCard(*error);
        m_errorCard->setProperty("message", errorKey);
        // The header is item 0, so index 1 puts the card right below it and moves the body down.
        m_column->insertWidget(1, m_errorCard);
    }

    const QString key = stateKey();
    // m_shown starts empty while a key holds at least its separators, so the first sync() always
    // builds a body. The key is stored before rebuild(), so a sync() reached from inside it would
    // not start another.
    if (key != m_shown) {
        m_shown = key;
        rebuild();
    } else if (m_chat) {
        // The chat is on the page already, so an answer added now is new to the person and is
        // announced.
        fillChat(Heard::newAnswers);
    }
    // The column's height follows its content, not its layout's minimum, so the scroll area
    // hears of no change by itself: ask it to measure again.
    m_scroll->widget()->updateGeometry();

    syncReportDialog();
    syncNoticeDialog();
}

// Replaces the body with one of three forms. Advanced mode is tested first, so the grounding layer
// shows whether or not the chat can be used.
void AskVarnelleView::rebuild()
{
    const FocusKeeper keeper(this); // an asked question keeps the keyboard on the page
    if (m_body) {
        m_column->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    // The old body lives on until the event loop deletes it, so these pointers would not be null
    // yet. Clearing them keeps the accessors from handing out its buttons and fillChat() from
    // reusing its intro card or waiting row.
    m_reportButtons.clear();
    m_introButtons.clear();
    m_runScan = nullptr;
    m_chat = nullptr;
    m_intro = nullptr;
    m_thinking = nullptr;
    QWidget* body = nullptr;
    if (m_model->mode().mode() == PageMode::advanced)
        body = new AskVarnelleGroundingLayer(m_model, *this);
    else if (m_model->isUsable())
        body = buildChat();
    else
        body = buildUnavailable();
    m_body = body;
    // The last item is the stretch, so the body lands at index 1 without an error card and at
    // index 2 with one.
    m_column->insertWidget(m_column->count() - 1, m_body);
    // A child added to a visible parent does not appear at once by itself. It is shown before the
    // focus is restored, as a hidden widget cannot take it.
    if (isVisible())
        m_body->show();
    // The field is offered for the focus only while the composer is shown; isVisibleTo() answers
    // that even when the page itself is off screen.
    keeper.restore(m_input->isVisibleTo(this) ? m_input : nullptr);
}

// Setting m_bubbles to 0 makes fillChat() draw the whole conversation again, quietly, since none
// of it has just arrived. fillChat() works on m_chat and m_chatLayout, so both must be set first.
QWidget* AskVarnelleView::buildChat()
{
    auto* chat = new QWidget;
    m_chatLayout = Layouting::Column{}.spacing(12).attachTo(chat);
    m_chat = chat;
    m_bubbles = 0;
    fillChat(Heard::quietly);
    return chat;
}

// Brings the chat up to date by adding to it. m_bubbles counts the messages already drawn: with 3
// drawn and 5 in the model, only those at index 3 and 4 get a bubble. This rests on messages being
// appended; one altered in place would keep its old bubble.
void AskVarnelleView::fillChat(Heard heard)
{
    const auto& messages = m_model->messages();
    if (messages.size() < m_bubbles) { // a new conversation
        // This ends after one round: buildChat() sets the count to 0, so the inner fillChat()
        // cannot come back here.
        rebuild();
        return;
    }
    // While buildChat() runs, the chat is not on screen, and its parts appear together with it.
    // Parts added to a visible chat have to be shown one by one.
    const bool shown = m_chat->isVisible();
    const auto place = [&](QWidget* part, int at) {
        m_chatLayout->insertWidget(at, part);
        if (shown)
            part->show();
    };
    // The intro card stands only in an empty conversation: the first message removes it along with
    // its list of buttons.
    if (!messages.empty() && m_intro) {
        PageLifetime::retire(m_intro);
        m_intro = nullptr;
        m_introButtons.clear();
    } else if (messages.empty() && !m_intro) {
        m_intro = buildIntroCard();
        place(m_intro, 0);
    }
    for (std::size_t i = m_bubbles; i < messages.size(); ++i) {
        // The waiting row stays at the bottom, so a bubble that comes while it is there goes in
        // just above it.
        const int before = m_thinking ? m_chatLayout->indexOf(m_thinking) : m_chatLayout->count();
        place(buildBubble(messages[i]), before);
        // An answer comes while the person waits anywhere on the page: it is told at once.
        if (heard == Heard::newAnswers && messages[i].role == Role::assistant)
            announceToReader(this, QStringLiteral("Varnelle said: ") + qs(messages[i].text));
    }
    m_bubbles = messages.size();
    // The row follows isSending() alone; the check of m_thinking keeps repeated syncs from adding
    // a second one.
    if (m_model->isSending() && !m_thinking) {
        auto* spinner = new BusyIndicator([](const ThemeColors& c) { return c.accent; });
        spinner->setFixedSize(14, 14);
        auto* thinking = new ThemedText(QStringLiteral("Thinking…"), AppFont::caption(),
                                        &ThemeColors::muted, nullptr, ThemedText::Wrap::singleLine);
        auto* r = Layouting::Row{spinner, thinking, Layouting::Stretch{}}.spacing(8).emerge(m_chat);
        r->layout()->setContentsMargins(4, 0, 0, 0);
        m_thinking = r;
        place(r, m_chatLayout->count());
    } else if (!m_model->isSending() && m_thinking) {
        PageLifetime::retire(m_thinking);
        m_thinking = nullptr;
    }
}

QWidget* AskVarnelleView::buildIntroCard()
{
    auto* card = new GlassCard(12, 16);
    card->contentLayout()->setSpacing(12);
    auto* sparkles =
        new SymbolView("sparkles", 11, [](const ThemeColors& c) { return c.accentText; });
    card->contentLayout()->addWidget(Layouting::Row{
        new EyebrowLabel(QStringLiteral("Ask Varnelle")), sparkles, Layouting::Stretch{}}
                                         .spacing(4)
                                         .emerge(card));
    card->contentLayout()->addWidget(new ThemedText(
        QStringLiteral("Grounded in your latest scan — ask about storage, security, or what to "
                       "clean up first."),
        AppFont::body(), &ThemeColors::muted, card));
    auto* questions = new QWidget(card);
    auto* v = Layouting::Column{}.spacing(8).attachTo(questions);
    for (const auto& question : AskVarnelleModel::introQuestions()) {
        auto* button = new ThemedButton(qs(question), ButtonStyle::secondary, questions);
        button->setDesignMaximumWidth(320);
        const QString text = qs(question);
        // The question goes straight to send() and not through the field, so this handler leaves a
        // half-typed draft alone.
        connect(button, &QAbstractButton::clicked, this, [this, text] { m_model->send(text); });
        m_introButtons.emplace_back(button);
        v->addWidget(button, 0, Qt::AlignLeft);
    }
    card->contentLayout()->addWidget(questions);
    return card;
}

// Puts the user's messages on the right and others on the left, with 40 pixels kept free on the
// far side. canReport() is read once per bubble, which is enough because it is part of stateKey():
// a change in it rebuilds the chat.
QWidget* AskVarnelleView::buildBubble(const AskVarnelleModel::ChatMessage& message)
{
    auto* line = new QWidget;
    auto* h = Layouting::Row{}.spacing(0).attachTo(line);
    auto* bubble = new ChatBubble(qs(message.text), message.role);
    if (message.role == Role::user) {
        h->addSpacing(40);
        h->addStretch(1);
        h->addWidget(bubble, 0, Qt::AlignRight);
        return line;
    }
    auto* stack = new QWidget(line);
    auto* v = Layouting::Column{}.spacing(4).attachTo(stack);
    v->addWidget(bubble, 0, Qt::AlignLeft);
    if (m_model->canReport()) {
        auto* report = new ReportButton(stack);
        // The click comes long after this call, when the message reference may no longer hold, so
        // the handler keeps the id.
        const QUuid id = message.id;
        connect(report, &QAbstractButton::clicked, this, [this, id] { m_model->beginReport(id); });
        m_reportButtons.emplace_back(report);
        v->addWidget(report, 0, Qt::AlignLeft);
    }
    h->addWidget(stack, 1, Qt::AlignLeft);
    h->addSpacing(40);
    return line;
}

// Fills the page from the grounding alone, with no answer from a model: the summary, then either
// suggestions or a scan button.
QWidget* AskVarnelleView::buildUnavailable()
{
    const auto grounding = m_model->grounding();
    auto* card = new GlassCard(12, 16);
    card->setObjectName(QStringLiteral("askVarnelle.quickAnswers"));
    card->contentLayout()->setSpacing(12);
    card->contentLayout()->addWidget(new EyebrowLabel(QStringLiteral("Quick Answers"), card));
    card->contentLayout()->addWidget(
        new ThemedText(qs(grounding.templateSummary), AppFont::body(), &ThemeColors::fg, card));
    if (!grounding.suggestions.empty()) {
        card->contentLayout()->addWidget(new Divider(card));
        // Of nine suggestions the first six are shown, in the grounding's order; of four, all
        // four.
        const std::size_t shown = std::min<std::size_t>(grounding.suggestions.size(), 6);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& suggestion = grounding.suggestions[i];
            auto* line = new QWidget(card);
            auto* h = Layouting::Row{}.spacing(8).attachTo(line);
            auto* symbol = new SymbolView(
                suggestion.systemImage, 16, [](const ThemeColors& c) { return c.accentText; }, line,
                QSize(20, 16));
            h->addWidget(symbol, 0, Qt::AlignTop);
            auto* texts = new QWidget(line);
            auto* v = Layouting::Column{}.spacing(1).attachTo(texts);
            v->addWidget(
                new ThemedText(qs(suggestion.title), AppFont::body(), &ThemeColors::fg, texts));
            v->addWidget(new ThemedText(qs(suggestion.detail), AppFont::caption(),
                                        &ThemeColors::muted, texts));
            h->addWidget(texts, 1);
            card->contentLayout()->addWidget(line);
        }
    } else if (!grounding.hasScanned) {
        // Offered only when there are no suggestions because nothing was scanned. After a scan
        // without suggestions the summary stands alone.
        auto* scan = new ThemedButton(QStringLiteral("Run a scan"), ButtonStyle::secondary, card);
        scan->setDesignWidth(160);
        connect(scan, &QAbstractButton::clicked, this, [this] { m_model->runScan(); });
        m_runScan = scan;
        card->contentLayout()->addWidget(scan, 0, Qt::AlignLeft);
    }
    auto* area = new QWidget;
    auto* areaColumn = Layouting::Column{}.spacing(16).attachTo(area);
    // Added to the column before the card built above, so what the server needs is read first.
    if (const auto needs = m_model->serverNeeds()) {
        auto* server = new GlassCard(12, 16);
        server->setObjectName(QStringLiteral("askVarnelle.serverNeeded"));
        server->contentLayout()->setSpacing(8);
        server->contentLayout()->addWidget(
            new ThemedText(QStringLiteral("Ask Varnelle needs a model server"), AppFont::heading(),
                           &ThemeColors::fg, server));
        auto* needsText = new ThemedText(qs(*needs), AppFont::body(), &ThemeColors::muted, server);
        needsText->setObjectName(QStringLiteral("askVarnelle.serverNeeded.text"));
        server->contentLayout()->addWidget(needsText);
        areaColumn->addWidget(server);
    }
    areaColumn->addWidget(card);
    return area;
}

QWidget* AskVarnelleView::buildErrorCard(const std::string& message)
{
    auto* card = new GlassCard(12, 16);
    card->setObjectName(QStringLiteral("askVarnelle.error"));
    auto* line = new QWidget(card);
    auto* h = Layouting::Row{}.spacing(12).attachTo(line);
    h->addWidget(
        new SymbolView(
            "exclamationmark.triangle.fill", 16, [](const ThemeColors& c) { return c.warn; }, line),
        0, Qt::AlignVCenter);
    auto* words = new ThemedText(qs(message), AppFont::body(), &ThemeColors::fg, line);
    // Told as it shows, wherever the focus is, as other pages' messages are.
    words->setRole(ThemedText::Role::status);
    h->addWidget(words, 1);
    auto* dismiss = new SymbolButton("xmark.circle.fill", 16, &ThemeColors::faint,
                                     QStringLiteral("Dismiss"), line);
    // Only the model is changed here; taking the card off the page is left to sync().
    connect(dismiss, &QAbstractButton::clicked, this, [this] { m_model->clearError(); });
    m_dismissError = dismiss;
    h->addWidget(dismiss, 0, Qt::AlignVCenter);
    card->contentLayout()->addWidget(line);
    return card;
}

// Keeps the reason sheet open for as long as the model has a report target. Choosing a reason or
// cancelling goes to the model, and the sheet is closed from here once the target is gone.
void AskVarnelleView::syncReportDialog()
{
    const auto& target = m_model->reportTarget();
    if (!target) {
        if (m_reportDialog) {
            m_reportDialog->closeQuietly();
            // A button of this sheet may have led here, so its deletion waits until the click has
            // been handled.
            m_reportDialog->deleteLater();
            m_reportDialog = nullptr;
        }
        m_reasonButtons.clear();
        return;
    }
    // An open sheet stays as it is, bound to the answer it was opened for.
    if (m_reportDialog)
        return;
    auto* sheet = new SheetDialog(this, 420);
    m_reportDialog = sheet;
    sheet->setWindowTitle(QStringLiteral("Report this answer"));
    auto* layout = sheet->contentLayout();
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(new ThemedText(QStringLiteral("Report this answer"), AppFont::subhead(),
                                     &ThemeColors::fg, sheet));
    layout->addWidget(new ThemedText(QStringLiteral("What's wrong with it? The answer and the "
                                                    "question that produced it are sent to us "
                                                    "for review."),
                                     AppFont::body(), &ThemeColors::muted, sheet));
    // The sheet's handlers may run when the model is already gone, as both can be children of the
    // view and either may be destroyed first.
    QPointer<AskVarnelleModel> model(m_model);
    // The answer is taken now, so whatever order the dialog closes in, this answer is sent.
    const AskVarnelleModel::ChatMessage answer = *target;
    for (const auto& reason : AskVarnelleModel::reportReasons()) {
        auto* button = new ThemedButton(qs(reason), ButtonStyle::secondary, sheet);
        connect(button, &QAbstractButton::clicked, sheet, [model, answer, reason] {
            if (model)
                model->submitReport(answer, reason);
        });
        m_reasonButtons.emplace_back(button);
        layout->addWidget(button);
    }
    auto* cancel = new ThemedButton(QStringLiteral("Cancel"), ButtonStyle::ghost, sheet);
    connect(cancel, &QAbstractButton::clicked, sheet, [model] {
        if (model)
            model->cancelReport();
    });
    m_reasonButtons.emplace_back(cancel);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    // Escape and the window's close button press no button of the sheet but end in rejected.
    // Without this the model would keep its target, and m_reportDialog would hold back the next
    // sheet.
    connect(sheet, &QDialog::rejected, this, [model] {
        if (model)
            model->cancelReport();
    });
    sheet->fitHeight();
    // open() returns at once, so sync() can finish; exec() would run a nested event loop inside
    // it.
    sheet->open();
}

// Works like the report sheet, except that a changed text replaces the open dialog. The text shown
// is kept as a property to compare with.
void AskVarnelleView::syncNoticeDialog()
{
    const auto& notice = m_model->reportNotice();
    if (m_noticeDialog &&
        (!notice || m_noticeDialog->property("notice").toString() != qs(*notice))) {
        m_noticeDialog->closeQuietly();
        m_noticeDialog->deleteLater();
        m_noticeDialog = nullptr;
    }
    // A dialog still here shows this very notice, as one with another text was dropped above.
    if (!notice || m_noticeDialog)
        return;
    auto* sheet = new SheetDialog(this, 380);
    m_noticeDialog = sheet;
    sheet->setWindowTitle(QStringLiteral("Report an answer"));
    sheet->setProperty("notice", qs(*notice));
    auto* layout = sheet->contentLayout();
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(new ThemedText(QStringLiteral("Report an answer"), AppFont::subhead(),
                                     &ThemeColors::fg, sheet));
    layout->addWidget(new ThemedText(qs(*notice), AppFont::body(), &ThemeColors::muted, sheet));
    auto* ok = new ThemedButton(QStringLiteral("OK"), ButtonStyle::primary, sheet);
    QPointer<AskVarnelleModel> model(m_model);
    connect(ok, &QAbstractButton::clicked, sheet, [model] {
        if (model)
            model->dismissReportNotice();
    });
    connect(sheet, &QDialog::rejected, this, [model] {
        if (model)
            model->dismissReportNotice();
    });
    layout->addWidget(ok);
    sheet->fitHeight();
    sheet->open();
}

// Buttons destroyed since they were listed are null in their QPointer and are left out, so the
// result can be shorter than the list.
std::vector<QAbstractButton*> AskVarnelleView::reportButtons() const
{
    std::vector<QAbstractButton*> out;
    for (const auto& b : m_reportButtons)
        if (b)
            out.push_back(b);
    return out;
}

// Empty as soon as the conversation has a message, because fillChat() clears the list with the
// intro card.
std::vector<QAbstractButton*> AskVarnelleView::introButtons() const
{
    std::vector<QAbstractButton*> out;
    for (const auto& b : m_introButtons)
        if (b)
            out.push_back(b);
    return out;
}

// Empty once the report target is gone, because syncReportDialog() clears the list then.
std::vector<QAbstractButton*> AskVarnelleView::reasonButtons() const
{
    std::vector<QAbstractButton*> out;
    for (const auto& b : m_reasonButtons)
        if (b)
            out.push_back(b);
    return out;
}

} // namespace varnelle
