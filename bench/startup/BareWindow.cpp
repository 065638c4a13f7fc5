// The floor of the start-up benchmark: a bare QWidget window started the way Varnelle starts,
// which ends itself after its first painted frame.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {
class FirstFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_done) {
            m_done = true;
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
    }

private:
    bool m_done = false;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstFrame window;
    window.resize(1280, 780);
    window.show();
    return QApplication::exec();
}
