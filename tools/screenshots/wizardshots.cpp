// Takes the pictures of the wizard that the README shows: the licence, the
// components, the summary while a run goes on, and the done page, from the
// demo product. scripts/screenshots runs it on a virtual display, so that
// the pictures can be made again after a change.
//
// Usage: wizardshots PAYLOAD_FOLDER OUTPUT_FOLDER
// The environment names the staging system root, home and temporary
// folders the run installs into.

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QXmlStreamReader>

#include "events/event.h"
#include "files/filehandler.h"
#include "installer/installer.h"
#include "log/filelog.h"
#include "log/loghandler.h"
#include "model/package.h"
#include "style/flatstyle.h"
#include "wizard/installwizard.h"
#include "wizard/wizardpage.h"

namespace {

// Holds the run in the middle, without a status of its own, until the
// picture of the running summary is taken.
class PauseEvent : public Event
{
public:
    PauseEvent(QSemaphore *reached, QSemaphore *resume)
        : m_reached(reached)
        , m_resume(resume)
    {
    }

    Event *clone() const override { return new PauseEvent(m_reached, m_resume); }
    void install(EventContext &) override
    {
        m_reached->release();
        m_resume->acquire();
    }
    void remove(EventContext &) override { }
    void readElement(QXmlStreamReader &) override { }
    void writeElement(XmlWriter &) const override { }
    QString summary() const override { return QStringLiteral("pause"); }

private:
    QSemaphore *m_reached;
    QSemaphore *m_resume;
};

// Lets the window settle: layouts, the throttled reports of the run.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool save(InstallWizard &wizard, const QString &folder, const char *name)
{
    settle(300);
    const QString path = QDir(folder).filePath(QLatin1String(name) + QLatin1String(".png"));
    if (!wizard.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool pressNext(InstallWizard &wizard)
{
    auto *next = wizard.findChild<QPushButton *>(QStringLiteral("nextButton"));
    if (!next || !next->isEnabled())
        return false;
    next->click();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication::setDesktopSettingsAware(false);
    QApplication application(argc, argv);
    QApplication::setStyle(new FlatStyle);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: wizardshots PAYLOAD_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const QString payload = arguments.at(1);
    const QString output = arguments.at(2);
    QDir().mkpath(output);

    FileHandler fileHandler;
    FileLog fileLog(QDir::temp().filePath(QStringLiteral("Installer.log")));
    LogHandler logHandler;
    QObject::connect(&logHandler, &LogHandler::message, &fileLog, &FileLog::log, Qt::DirectConnection);
    Installer product(false);
    if (!product.load(QDir(payload).filePath(QStringLiteral("installer.xml"))) || product.children().isEmpty()) {
        std::fprintf(stderr, "cannot load the product in %s\n", qPrintable(payload));
        return 1;
    }
    QApplication::setWindowIcon(QIcon(product.expandVariables(QStringLiteral("$(Resources)/icon.png"), false)));
    // The pause ends the first package, so that the bar stands part way.
    QSemaphore reached;
    QSemaphore resume;
    product.children().first()->appendEvent(new PauseEvent(&reached, &resume));

    InstallWizard wizard(&product, false);
    wizard.show();
    bool done = save(wizard, output, "licence") && pressNext(wizard) && save(wizard, output, "components")
            && pressNext(wizard) && pressNext(wizard);
    if (done) {
        while (!reached.tryAcquire(1, 10))
            QApplication::processEvents();
        done = save(wizard, output, "summary-during-run");
        resume.release();
    }
    while (done && wizard.currentPage()->objectName() != QLatin1String("done"))
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    done = done && save(wizard, output, "done");
    return done ? 0 : 1;
}
