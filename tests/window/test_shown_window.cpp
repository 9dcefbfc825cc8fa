// The window as its user sees it, on a real X server: a long run paints at
// most once per frame, yet what the screen shows at its end (and while a box
// waits in its middle) is the window's state at that moment. What the X
// server holds of a widget is compared with what the widget paints.

#include "frmMainTestAccess.h"
#include "MessageBoxRecorder.h"
#include "WindowTestKit.h"
#include "base/ProgressMath.h"
#include "window/FramePacer.h"
#include "window/modProgress.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QWindow>

#include <functional>
#include <utility>

using kit::TestMail;

namespace {

// Two pictures alike to the eye: gradients drawn in pieces may differ from
// one drawn whole in the lowest bit of a channel.
bool alike(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 2 || qAbs(qGreen(p) - qGreen(q)) > 2 || qAbs(qBlue(p) - qBlue(q)) > 2)
                return false;
        }
    }
    return true;
}

// Set while a widget is drawn into a picture to compare: no paint of the screen.
bool grabbing = false;

// The widget's place on the screen holds what the window paints there now.
bool onScreen(QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(QPoint());
    const QImage shown =
        widget->screen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
    const QScopedValueRollback drawing(grabbing, true);
    const QImage painted =
        widget->window()->grab(QRect(widget->mapTo(widget->window(), QPoint()), widget->size())).toImage();
    return alike(shown, painted);
}

bool showAsUser(frmMain &w)
{
    w.show();
    return QTest::qWaitForWindowExposed(&w);
}

// Notes the bar's value and the replies the session waits for at every
// paint of the bar, and the time since the window last painted anything.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(frmMain &w) : m_w(w)
    {
        qApp->installEventFilter(this);
        sincePaint.start();
    }

    QList<QPair<int, int>> barPaints; // value, outstanding replies
    QStringList staleBarPaints;       // painted behind the count
    QElapsedTimer sincePaint;
    std::function<void()> onPaint; // at every paint of the window's widgets

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || grabbing || !watched->isWidgetType()
            || static_cast<QWidget *>(watched)->window() != &m_w)
            return false;
        sincePaint.start();
        if (onPaint)
            onPaint();
        if (watched == m_w.prgProgress) {
            const int value = m_w.prgProgress->value();
            barPaints << qMakePair(value, kit::session(m_w).outstandingReplies());
            const std::optional<int> count = ProgressPercent(modProgress::GetProgressValue(), modProgress::GetProgressMax());
            if (count && *count != value)
                staleBarPaints << QStringLiteral("%1 painted at %2").arg(value).arg(*count);
        }
        return false;
    }

private:
    frmMain &m_w;
};

// Calls back at every event of one type that an object receives.
class EventHook : public QObject
{
public:
    EventHook(QObject *watched, QEvent::Type type, std::function<void()> call)
        : m_type(type)
        , m_call(std::move(call))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_call();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_call;
};

QByteArray dele(int n)
{
    return "DELE " + QByteArray::number(n) + "\r\n";
}

} // namespace

class TestShownWindow : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        kit::clearSavedState();
    }

    // Many replies in a row, each adding a row: the grid, its current row,
    // its scrolling and the progress display end as the last reply left
    // them, on the screen too.
    void sweepEndsShownAsItIs()
    {
        MessageBoxRecorder boxes;
        ScriptedPop3Server server;
        const int count = 300;
        const QList<TestMail> mails = kit::numberedMails(count);
        kit::scriptLogin(server, mails);
        // Halfway the server waits until the window has painted a frame.
        const int halfway = count / 2;
        kit::scriptTops(server, mails, 1, halfway - 1);
        server.expect("TOP " + QByteArray::number(halfway) + " 10\r\n");
        const QByteArray halfwayReply = kit::multiLine(kit::mailText(mails[halfway - 1]));
        server.sendManually({halfwayReply.left(1), halfwayReply.mid(1)}); // the rest when the test says
        kit::scriptTops(server, mails, halfway + 1, count);

        frmMain w;
        QVERIFY(showAsUser(w));
        QVERIFY(kit::login(w, server.port()));
        kit::setRange(w.cboFrom, w.cboTill, QStringLiteral("1"), QString::number(count));
        PaintWatch watch(w);
        w.cmdShow->click();
        QTRY_VERIFY(server.isWaitingForSendNext());
        QTRY_VERIFY(watch.sincePaint.elapsed() > 2 * FramePacer::FrameMs);
        server.sendNext();
        QTRY_COMPARE(w.cmdShow->text(), QStringLiteral("Show"));
        QVERIFY(server.isFinished());
        QCOMPARE(server.mismatches(), QStringList());
        // The bar takes its values at frames, never painting one the count
        // has left.
        QVERIFY(!watch.barPaints.isEmpty());
        QVERIFY2(watch.staleBarPaints.isEmpty(), qPrintable(watch.staleBarPaints.join(u',')));

        QStringList numbers;
        for (int n = 1; n <= count; ++n)
            numbers << QString::number(n);
        QCOMPARE(kit::column(w.grdMails, 3), numbers);
        // The view holds every row, the last one current and in sight.
        const QAbstractItemModel *cells = w.grdMails->model();
        QCOMPARE(cells->rowCount(), count + 1);
        QCOMPARE(cells->index(count, 3).data().toString(), QString::number(count));
        QCOMPARE(w.grdMails->Row(), count + 1);
        QCOMPARE(w.grdMails->currentIndex().row(), count);
        const QRect last = w.grdMails->visualRect(cells->index(count, 0));
        QVERIFY(w.grdMails->viewport()->rect().contains(last));
        QCOMPARE(w.grdStats->Row(), count);
        QVERIFY(w.prgProgress->isHidden());
        QVERIFY(w.lblProgress->isHidden());
        QCOMPARE(w.lblProgress->text(), QString());
        QVERIFY(boxes.boxes.isEmpty());

        QTRY_VERIFY(onScreen(w.grdMails->viewport()));
        QTRY_VERIFY(onScreen(w.grdStats->viewport()));
        QTRY_VERIFY(onScreen(w.lblProgress->parentWidget()));
    }

    // A login step that the server answers is followed by the next command,
    // which goes out before the frame that shows the step: the server works
    // on it while the window paints. The step's reply comes when a frame is
    // due, so a paint that went first would be painted at once.
    void loginStepGoesOutBeforeItsFrame_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("bar"); // of 3: the value the step shows
        QTest::newRow("user accepted, password follows") << QByteArray("USER bob\r\n") << QByteArray("+OK\r\n") << 33;
        QTest::newRow("password accepted, STAT follows")
            << QByteArray("PASS secret\r\n") << QByteArray("+OK Logged in.\r\n") << 67;
    }

    void loginStepGoesOutBeforeItsFrame()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QFETCH(int, bar);
        MessageBoxRecorder boxes;
        ScriptedPop3Server server;
        const QList<TestMail> mails = kit::numberedMails(3);
        Pop3Scripts::greetingWithoutCapa(server);
        for (const QByteArray &line : {QByteArray("USER bob\r\n"), QByteArray("PASS secret\r\n")}) {
            const QByteArray answer = line.startsWith("USER") ? QByteArray("+OK\r\n") : QByteArray("+OK Logged in.\r\n");
            server.expect(line);
            if (line == command) // its first octet at once, the rest when the test says
                server.sendManually({reply.left(1), reply.mid(1)});
            else
                server.send(answer);
        }
        QStringList ids;
        QList<qint64> sizes;
        for (const TestMail &mail : mails) {
            ids << QString::fromLatin1(mail.uid);
            sizes << 100;
        }
        Pop3Scripts::stat(server, 3, 300);
        Pop3Scripts::uidl(server, ids);
        Pop3Scripts::list(server, sizes);

        frmMain w;
        QVERIFY(showAsUser(w));
        PaintWatch watch(w);
        kit::fillLogin(w, server.port());
        w.cmdLogin->click();
        QTRY_VERIFY(server.isWaitingForSendNext());
        QTRY_VERIFY(watch.sincePaint.elapsed() > 2 * FramePacer::FrameMs);
        server.sendNext();
        QTRY_VERIFY(kit::loggedInAndIdle(w));
        QCOMPARE(server.mismatches(), QStringList());

        QList<int> stepPaints;
        for (const auto &[value, outstanding] : watch.barPaints) {
            if (value == bar)
                stepPaints << outstanding;
        }
        QVERIFY2(!stepPaints.isEmpty(), "the step was never painted");
        for (int outstanding : stepPaints)
            QCOMPARE(outstanding, 1);
        QVERIFY(boxes.boxes.isEmpty());
    }

    // A frame shows where the replies already here left the window, never a
    // state on the way: not the mailbox's figures half filled in while STAT's
    // handler has sent LIST and goes on filling, nor the ids counted without
    // the size list when both replies came together, nor the figures without
    // the size list when the ids and sizes came while STAT's reply was
    // handled (waiting to be read). Each reply comes when a frame is due. Two
    // sessions in one window.
    void frameShowsWhereRepliesLeftTheWindow_data()
    {
        QTest::addColumn<bool>("sizesDuringStat");
        QTest::newRow("ids and sizes after STAT's frame") << false;
        QTest::newRow("ids and sizes while STAT's reply is handled") << true;
    }

    void frameShowsWhereRepliesLeftTheWindow()
    {
        QFETCH(bool, sizesDuringStat);
        MessageBoxRecorder boxes;
        ScriptedPop3Server server;
        const QStringList ids = {QStringLiteral("uid-1"), QStringLiteral("uid-2"), QStringLiteral("uid-3")};
        // The reply's first octet at once, its rest when the test says.
        const auto sentWhenDue = [&](const QByteArray &replies) {
            server.sendManually({replies.left(1), replies.mid(1)});
        };
        for (int session = 0; session < 2; ++session) {
            if (session > 0)
                server.acceptConnection();
            Pop3Scripts::greetingWithCapa(server, {"USER", "PIPELINING"});
            server.reply("USER bob\r\n", "+OK\r\n").reply("PASS secret\r\n", "+OK Logged in.\r\n");
            server.expect("STAT \r\n");
            sentWhenDue("+OK 3 300\r\n");
            server.expect("UIDL \r\n");
            if (!sizesDuringStat)
                server.expect("LIST \r\n");
            sentWhenDue(Pop3Scripts::uidlReply(ids) + Pop3Scripts::listReply({100, 100, 100}));
            if (sizesDuringStat)
                server.expect("LIST \r\n");
            Pop3Scripts::logout(server);
        }

        frmMain w;
        QVERIFY(showAsUser(w));
        // The ids and sizes go out as the mailbox's figures are filled in.
        bool sendAtFigures = false;
        EventHook figuresShown(w.fraStats, QEvent::Show, [&] {
            if (std::exchange(sendAtFigures, false))
                server.sendNext();
        });
        for (const QString newMails : {QStringLiteral("3 new mail(s)"), QStringLiteral("0 new mail(s)")}) {
            PaintWatch watch(w);
            QWidget *awaited = nullptr; // shown by the replies released
            QStringList paintsOnTheWay;
            watch.onPaint = [&] {
                if (awaited && awaited->isHidden())
                    paintsOnTheWay << awaited->objectName();
            };
            const auto releaseWhenFrameDue = [&](QWidget *shownByReplies) {
                if (!QTest::qWaitFor([&] { return server.isWaitingForSendNext(); })
                    || !QTest::qWaitFor([&] { return watch.sincePaint.elapsed() > 2 * FramePacer::FrameMs; }))
                    return false;
                awaited = shownByReplies;
                sendAtFigures = sizesDuringStat;
                server.sendNext();
                return true;
            };
            kit::fillLogin(w, server.port());
            w.cmdLogin->click();
            QVERIFY(releaseWhenFrameDue(sizesDuringStat ? static_cast<QWidget *>(w.grdStats) : w.fraStats));
            if (!sizesDuringStat)
                QVERIFY(releaseWhenFrameDue(w.grdStats));
            QTRY_VERIFY(kit::loggedInAndIdle(w));
            QCOMPARE(w.lblNewMails->text(), newMails);
            QCOMPARE(w.grdStats->Rows(), 4); // the headings, then a row for each mail
            QCOMPARE(w.grdStats->TextMatrix(3, 0), QStringLiteral("3"));
            QTRY_VERIFY(onScreen(w.grdStats->viewport()));
            QTRY_VERIFY(onScreen(w.fraStats));
            QCOMPARE(paintsOnTheWay, QStringList());
            QVERIFY(!sendAtFigures);
            QVERIFY(kit::logout(w, boxes));
        }
        QTRY_VERIFY(server.isFinished());
        QCOMPARE(server.mismatches(), QStringList());
        QCOMPARE(boxes.texts(), QStringList(2, QStringLiteral("Confirm Logout?")));
    }

    // A box that opens in the middle of a range deletion waits for the user
    // with the window behind it showing the step it stopped at. The same
    // window then signs in again and sweeps the mails kept: no paint of the
    // bar in either run, behind the box or after it, shows a value the count
    // has left.
    void boxMidDeletionSeesTheStep()
    {
        MessageBoxRecorder boxes;
        ScriptedPop3Server server;
        const int count = 40;
        const QList<TestMail> mails = kit::numberedMails(count);
        kit::scriptLogin(server, mails);
        for (int n = count; n > 10; --n)
            server.reply(dele(n), "+OK Marked to be deleted.\r\n");
        server.reply(dele(10), "-ERR Mail 10 is locked.\r\n");
        Pop3Scripts::logout(server, true);
        server.expectClientClose().acceptConnection();
        const QList<TestMail> kept = mails.mid(0, 10);
        kit::scriptLogin(server, kept);
        kit::scriptTops(server, kept, 1, 10);

        frmMain w;
        QVERIFY(showAsUser(w));
        QVERIFY(kit::login(w, server.port()));
        PaintWatch watch(w);
        kit::setRange(w.cboDelFrom, w.cboDelTill, QStringLiteral("1"), QString::number(count));
        QString textBehindBox;
        int barBehindBox = -1;
        bool labelShown = false;
        bool barShown = false;
        boxes.holdOpen(QStringLiteral("Server error"), [&] {
            textBehindBox = w.lblProgress->text();
            barBehindBox = w.prgProgress->value();
            labelShown = labelShown || onScreen(w.lblProgress);
            barShown = barShown || onScreen(w.prgProgress);
            return labelShown && barShown;
        });
        w.cmdDelete->click();
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.heldTooLong, QStringList());
        QCOMPARE(textBehindBox, QStringLiteral("Deleting message 10"));
        QCOMPARE(barBehindBox, 25); // 10 of 40
        QVERIFY(labelShown);
        QVERIFY(barShown);

        QVERIFY(!watch.barPaints.isEmpty());
        QVERIFY2(watch.staleBarPaints.isEmpty(), qPrintable(watch.staleBarPaints.join(u',')));

        QVERIFY(kit::logout(w, boxes));
        QVERIFY(kit::login(w, server.port()));
        QCOMPARE(w.lblNewMails->text(), QStringLiteral("0 new mail(s)")); // seen in the first session
        kit::setRange(w.cboFrom, w.cboTill, QStringLiteral("1"), QStringLiteral("10"));
        PaintWatch sweepWatch(w);
        w.cmdShow->click();
        QTRY_COMPARE(w.cmdShow->text(), QStringLiteral("Show"));
        QTRY_VERIFY(server.isFinished());
        QCOMPARE(server.mismatches(), QStringList());
        QCOMPARE(w.grdMails->Rows(), 12);
        QVERIFY(w.prgProgress->isHidden());
        QVERIFY2(sweepWatch.staleBarPaints.isEmpty(), qPrintable(sweepWatch.staleBarPaints.join(u',')));
        QCOMPARE(boxes.boxes.size(), 2); // the refusal, the logout's question
    }
};

QTEST_MAIN(TestShownWindow)
#include "test_shown_window.moc"
