#pragma once

#include "features/insights/AskVarnelleModel.h"
#include "features/insights/WrappedLayout.h"
#include "ui/accessibility/AccessibleElement.h"
#include "ui/theme/ThemedWidget.h"

#include <QString>

#include <utility>

namespace varnelle {

// One chat bubble: plain text on a rounded fill, as wide as its text needs up to the room given.
// It is a Tab stop read as its text; its words can be selected with the pointer (or all with
// Ctrl+A) and copied with Ctrl+C or its menu, the whole text when nothing is selected.
class ChatBubble : public ThemedWidget, public AccessibleSource {
public:
    using Role = AskVarnelleModel::ChatMessage::Role;

    ChatBubble(const QString& text, Role role, QWidget* parent = nullptr);
    const QString& text() const { return m_text; }
    // The selected words, or none.
    QString selectedText() const;
    void selectAll();
    void copy() const;

    AccessibleInfo accessibleInfo() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {80, heightForWidth(80)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    WrappedLayout layout() const;
    int positionAt(QPointF p) const { return layout().positionAt(p - QPointF(padding, padding)); }
    std::pair<int, int> selection() const;

    static constexpr int padding = 12;
    static constexpr double maxTextWidth = 640;

    QString m_text;
    Role m_role;
    FocusRing* m_ring;
    int m_anchor = -1;
    int m_position = -1;
};

} // namespace varnelle
