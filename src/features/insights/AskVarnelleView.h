#pragma once

#include "features/insights/AskVarnelleModel.h"
#include "ui/theme/ThemedWidget.h"

#include <QPointer>

class QAbstractButton;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace varnelle {

class AppEnvironment;
class SheetDialog;

// The assistant page ("Ask Varnelle"): draws its model and sends it intents. A scrolling column
// (header, error card, then the chat or the Quick Answers card, or the grounding layer) over
// the input bar, which shows only while the chat can be used.
class AskVarnelleView : public ThemedWidget {
    Q_OBJECT
public:
    explicit AskVarnelleView(AskVarnelleModel* model, QWidget* parent = nullptr);
    ~AskVarnelleView() override;

    // The page for a window's environment, with the process's assistant.
    static AskVarnelleView* make(AppEnvironment& env, QWidget* parent);

    AskVarnelleModel& model() const { return *m_model; }
    QPlainTextEdit* input() const { return m_input; }
    QAbstractButton* sendButton() const { return m_send; }
    QWidget* composer() const { return m_composer; }
    SheetDialog* reportDialog() const { return m_reportDialog; }
    SheetDialog* noticeDialog() const { return m_noticeDialog; }
    // The buttons under the answers and the intro card's questions, in order.
    std::vector<QAbstractButton*> reportButtons() const;
    std::vector<QAbstractButton*> introButtons() const;
    // The buttons of the reason dialog: the reasons, then "Cancel".
    std::vector<QAbstractButton*> reasonButtons() const;
    QAbstractButton* runScanButton() const { return m_runScan; }
    QAbstractButton* errorDismissButton() const { return m_dismissError; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void rebuild();
    void restyleInput();
    void fitInput();
    void syncReportDialog();
    void syncNoticeDialog();
    QString stateKey() const;
    QWidget* buildChat();
    enum class Heard { quietly, newAnswers };
    void fillChat(Heard heard);
    QWidget* buildIntroCard();
    QWidget* buildBubble(const AskVarnelleModel::ChatMessage& message);
    QWidget* buildUnavailable();
    QWidget* buildErrorCard(const std::string& message);

    AskVarnelleModel* m_model;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    // The chat shown, and what in it follows the conversation (fillChat).
    QPointer<QWidget> m_chat;
    QVBoxLayout* m_chatLayout = nullptr;
    QPointer<QWidget> m_intro;
    QPointer<QWidget> m_thinking;
    std::size_t m_bubbles = 0;
    QWidget* m_errorCard = nullptr;
    QWidget* m_composer;
    QWidget* m_divider;
    QPlainTextEdit* m_input;
    QAbstractButton* m_send;
    QPointer<SheetDialog> m_reportDialog;
    QPointer<SheetDialog> m_noticeDialog;
    std::vector<QPointer<QAbstractButton>> m_reportButtons;
    std::vector<QPointer<QAbstractButton>> m_introButtons;
    std::vector<QPointer<QAbstractButton>> m_reasonButtons;
    QPointer<QAbstractButton> m_runScan;
    QPointer<QAbstractButton> m_dismissError;
    QString m_shown;
    QTimer* m_poll;
};

} // namespace varnelle
