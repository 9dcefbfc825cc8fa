// Frame pacing: a window's paint requests are let through at most once per
// frame; the ones in between are held, and the dirty parts they stand for
// are painted together when the frame comes.

#include "window/FramePacer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

#include <utility>

FramePacer::FramePacer(QWidget *window)
    : QObject(window)
    , m_window(window)
    , m_heldFrame(new QTimer(this))
{
    m_heldFrame->setSingleShot(true);
    m_heldFrame->setTimerType(Qt::PreciseTimer);
    // A frame due now, unless input came meanwhile, or one late for the
    // input it waited for.
    connect(m_heldFrame, &QTimer::timeout, this, &FramePacer::paintWhenDue);
    window->installEventFilter(this);
    // A box opened by a handler runs the event loop: the window paints again.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &FramePacer::letThrough);
}

void FramePacer::hold()
{
    m_holding = true;
}

void FramePacer::letThrough()
{
    m_holding = false;
    if (m_paintOwed)
        paintWhenDue();
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    // Both update() and repaint() come here as an update request, posted or
    // sent; painting the window is all the request does.
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_painting)
        return false;
    // Asked for while the frame's own work is done: that frame paints it.
    if (m_frameStarting)
        return true;
    if (!std::exchange(m_paintOwed, true))
        m_owedFor.start();
    if (m_holding)
        return true;
    if (!frameDueNow()) {
        waitForFrame();
        return true;
    }
    startFrame();
    return false;
}

qint64 FramePacer::sinceFrame() const
{
    return m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : qint64(FrameMs);
}

// How long the paint owed has had a frame due.
qint64 FramePacer::dueFor() const
{
    return qMin(sinceFrame() - FrameMs, m_owedFor.elapsed());
}

bool FramePacer::frameDueNow() const
{
    if (sinceFrame() < FrameMs)
        return false;
    // What is waiting is read first, unless the frame has waited a frame
    // for it already.
    return dueFor() >= FrameMs || !m_inputWaiting || !m_inputWaiting();
}

// A request held back: painted now if a frame is due, else when it is.
void FramePacer::paintWhenDue()
{
    if (frameDueNow()) {
        paintHeldFrame();
    } else {
        waitForFrame();
    }
}

void FramePacer::waitForFrame()
{
    if (m_heldFrame->isActive())
        return;
    const qint64 since = sinceFrame();
    m_heldFrame->start(int(since < FrameMs ? FrameMs - since : FrameMs - dueFor()));
}

// Whatever asked for it, this frame paints all that is owed.
void FramePacer::startFrame()
{
    m_paintOwed = false;
    m_heldFrame->stop();
    m_sinceFrame.start();
    const QScopedValueRollback starting(m_frameStarting, true);
    emit frameDue();
}

void FramePacer::paintHeldFrame()
{
    startFrame();
    m_painting = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(m_window, &request);
    m_painting = false;
}
