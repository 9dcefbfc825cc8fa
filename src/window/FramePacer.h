#pragma once
// Paints a window at most once per frame. A long run of replies changes the
// progress text, the bar and the grid at every reply; each change would
// otherwise paint and flush the window to the screen on its own, many times
// per frame, at a cost far above the reply's. The widgets' own state (texts,
// values, rows) changes at once; only the painting of what changed waits for
// the next frame, which comes within a frame's time.

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QTimer;
class QWidget;

class FramePacer : public QObject
{
    Q_OBJECT
public:
    // Paces the top-level `window` for as long as both exist.
    explicit FramePacer(QWidget *window);

    // A 60 Hz screen's frame.
    static constexpr int FrameMs = 16;

    // While replies are handled, the frame they ask for waits until the last
    // of those already here is done (or a handler waits for the user): it
    // shows where they left the window, never a state between them, and the
    // commands they sent are out, so the server works while it is painted.
    void hold();
    void letThrough();

    // Whether input is waiting to be read, such as the server's next reply.
    // A frame that falls due meanwhile waits for it, one frame at most, and
    // shows what it changes.
    void setInputWaiting(std::function<bool()> inputWaiting) { m_inputWaiting = std::move(inputWaiting); }

signals:
    // A frame is about to be painted: what waits for it is due now.
    void frameDue();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startFrame();
    void paintHeldFrame();
    void paintWhenDue();
    void waitForFrame();
    bool frameDueNow() const;
    qint64 dueFor() const;
    qint64 sinceFrame() const;

    QWidget *m_window;
    QTimer *m_heldFrame;
    QElapsedTimer m_sinceFrame;
    QElapsedTimer m_owedFor;
    std::function<bool()> m_inputWaiting;
    bool m_painting = false;
    bool m_frameStarting = false;
    bool m_holding = false;
    bool m_paintOwed = false; // a request held back, not yet painted
};
