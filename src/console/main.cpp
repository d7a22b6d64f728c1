#include "console/main.h"

#include "console/app_services.h"
#include "console/common/confirm_dialog.h"
#include "console/common/transient_notice.h"
#include "console/pages/configuration_page.h"
#include "console/pages/controller_page.h"
#include "console/theme/theme.h"
#include "core/support/log.h"
#include "platform/file_dialogs.h"
#include "platform/platform_registry.h"
#include "platform/preferences.h"
#include "platform/quit_signals.h"
#include "platform/screen_info.h"
#include "platform/standard_directories.h"
#include "platform/url_launcher.h"
#include "platform/wake_lock.h"
#include "platform/window_manager.h"
#include "server/server_provider.h"
#include "show/display/show_display.h"
#include "show/rules/quit_question.h"
#include "show/state/provider_container.h"
#include "show/state/room_state_provider.h"
#include "show/storage/transport_journal.h"
#include "show/window_placement.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>
#include <QTranslator>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Qt's own dialogs and standard buttons in French, like the rest of the interface (Debian's
// qt6-translations-l10n; without it they stay in English and the log says so once).
void installFrenchTranslations() {
    static bool done = false;
    if (done || !QCoreApplication::instance()) return;
    done = true;
    // Dates and numbers of Qt's own widgets (a file dialog's "Date de modification") in French too, whatever
    // the system's locale says (a C locale gives English).
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        log(QStringLiteral("Traductions françaises de Qt introuvables: les boîtes de dialogue du système restent en anglais"));
        delete translator;
    }
}
}  // namespace

CuevaneApp::CuevaneApp(PlatformRegistry& platform, QWidget* parent)
    : QWidget(parent), container_(std::make_unique<ProviderContainer>(platform)) {
    installFrenchTranslations();
    setObjectName(QStringLiteral("cuevaneApp"));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) Theme::apply(*app);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The services the app starts itself, in their order, before any screen (services/app_services.h).
    AppServices& services = container_->read(appServicesProvider);
    if (TransportJournal* journal = services.journal())
        connect(journal, &TransportJournal::resumed, this, &CuevaneApp::showResumed);
    stack_ = new QStackedWidget(this);
    home_ = new ControllerPage(*container_, stack_);
    stack_->addWidget(home_);
    layout->addWidget(stack_);
    connect(home_, &ControllerPage::configurationRequested, this, &CuevaneApp::openConfiguration);
    if (parent) parent->window()->installEventFilter(this);
    // The system's session ends (log out, shut down): no question stands in its way.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this] { endingSession(); });
}

void CuevaneApp::quitOnSignal(const QString& signalName) {
    log(QStringLiteral("%1 reçu: Cuevane se ferme").arg(signalName));
    const RoomState& state = container_->read(roomStateProvider).state();
    TransportJournal* journal = container_->read(appServicesProvider).journal();
    if (journal && quitQuestion(state, container_->read(serverProvider).state().clientCount())) journal->keepOnExit(signalName);
    endingSession();
    // Dialogs open over the window would keep the application alive: the quit does not wait for them.
    if (window()->close()) QCoreApplication::quit();
}

void CuevaneApp::showResumed(const TransportJournal::Resumed& resumed) {
    const QString& title = resumed.title;
    // Past zero with the overtime counted, the countdown shows how far over: so does the question.
    const QString where = resumed.remainingMs < 0
                              ? QStringLiteral("en dépassement de +%1").arg(formatCountdown(-resumed.remainingMs))
                              : QStringLiteral("à %1").arg(formatCountdown(resumed.remainingMs));
    if (resumed.startsAt && !resumed.running) {
        const QString at = QDateTime::fromMSecsSinceEpoch(*resumed.startsAt).toString(QStringLiteral("HH:mm"));
        showNotice(home_,
                   QStringLiteral("Position du show reprise : « %1 » attend de nouveau son début fixe (démarre seul à %2)")
                       .arg(title, at),
                   NoticeKind::success, 8000);
        return;
    }
    if (!resumed.running) {
        showNotice(home_, QStringLiteral("Position du show reprise : « %1 » %2, en pause").arg(title, where),
                   NoticeKind::success);
        return;
    }
    // A standby shows the writer's show as soon as it hears it: the position it kept is not the room's.
    if (container_->read(roomStateProvider).following()) {
        showNotice(home_, QStringLiteral("Ce poste est un poste de secours : il suit de nouveau le show de la régie"),
                   NoticeKind::warning, 8000);
        return;
    }
    // The show already runs again; the question is only whether to keep it so, and Return keeps it.
    ServerStatus& server = container_->read(serverStatusProvider);
    const QString why = resumed.ended.isEmpty()
                            ? QStringLiteral("Cuevane s'est arrêté sans être quitté pendant le show.")
                            : QStringLiteral("Cuevane a été fermé par le système (%1) pendant le show.").arg(resumed.ended);
    const QString head = why + QStringLiteral(" « %1 » a repris %2, sur son horaire d'origine.\n\n").arg(title, where);
    ServerNotifier& servers = container_->read(serverProvider);
    auto text = [head, &server, &servers] {
        if (!server.value())
            return head + QStringLiteral(
                              "Le serveur des écrans est arrêté : ils n'affichent pas le show. "
                              "Démarrez-le dans le panneau Serveur.");
        // Never "the screens see the show again" when their address changed.
        if (const auto change = servers.portChange())
            return head + QStringLiteral(
                              "Le port %1 des écrans est pris par un autre programme : le serveur est sur le port "
                              "%2, et les écrans ouverts avant l'arrêt ne voient pas le show. Rouvrez-les depuis "
                              "« Partager le viewer ».")
                              .arg(change->first)
                              .arg(change->second);
        return head + QStringLiteral("Les écrans affichent de nouveau le show.");
    };
    QPointer<CuevaneApp> self(this);
    auto* dialog = ConfirmDialog::ask(
        this, QStringLiteral("Le show a repris"), text(), QStringLiteral("Mettre en pause"), Fill::warning,
        [self](bool pause) {
            if (!self) return;
            RoomStateNotifier& room = self->container_->read(roomStateProvider);
            if (pause && room.state().transport().running()) room.pause();
            self->home_->setFocus(Qt::OtherFocusReason);
        },
        0, QStringLiteral("Continuer"));
    dialog->setObjectName(QStringLiteral("resumeDialog"));
    connect(&server, &ServerStatus::changed, dialog, [dialog, text] { dialog->setText(text()); });
    connect(&servers, &ServerNotifier::addressChanged, dialog, [dialog, text] { dialog->setText(text()); });
}

bool CuevaneApp::eventFilter(QObject* watched, QEvent* event) {
    // A platform plugin tells the top-level window of a theme change, not the widgets inside it.
    if (event->type() == QEvent::ThemeChange && watched == window()) Theme::followSystem();
    if (event->type() != QEvent::Close || watched != window()) return QWidget::eventFilter(watched, event);
    if (!quitConfirmed_ && !sessionEnding_) {
        const RoomState& state = container_->read(roomStateProvider).state();
        const auto question = quitQuestion(state, container_->read(serverProvider).state().clientCount());
        if (question) {
            event->ignore();
            if (auto* open = findChild<ConfirmDialog*>(QStringLiteral("quitDialog")); open && open->isVisible()) return true;
            QPointer<CuevaneApp> self(this);
            auto* dialog = ConfirmDialog::ask(this, QStringLiteral("Quitter Cuevane ?"), *question, QStringLiteral("Quitter"),
                                              Fill::danger, [self](bool yes) {
                                                  if (!self || !yes) return;
                                                  self->quitConfirmed_ = true;
                                                  self->window()->close();
                                              });
            dialog->setObjectName(QStringLiteral("quitDialog"));
            return true;
        }
    }
    rememberWindowPlacement(*window(), container_->platform());
    return QWidget::eventFilter(watched, event);
}

CuevaneApp::~CuevaneApp() {
    // The screens go before the services and the state holders they watch; the services go with the
    // container, before the holders (the journal's end is a clean exit).
    delete stack_;
    container_->dispose();
}

void CuevaneApp::openConfiguration() {
    if (configuration_) return;
    configuration_ = new ConfigurationPage(*container_, stack_);
    connect(configuration_, &ConfigurationPage::backRequested, this, &CuevaneApp::closeConfiguration);
    stack_->addWidget(configuration_);
    stack_->setCurrentWidget(configuration_);
}

void CuevaneApp::closeConfiguration() {
    if (!configuration_) return;
    stack_->setCurrentWidget(home_);
    stack_->removeWidget(configuration_);
    configuration_->deleteLater();
    configuration_ = nullptr;
    home_->setFocus(Qt::OtherFocusReason);  // back on the show: its keys work at once
}

void CuevaneApp::changeEvent(QEvent* event) {
    // The system switched between light and dark.
    if (event->type() == QEvent::ThemeChange) Theme::followSystem();
    QWidget::changeEvent(event);
}

void bindPlugins(const PlatformRegistry& platform) {
    auto bind = [](const char* name, bool present) {
        if (!present) log(QStringLiteral("Liaison du plug-in %1 impossible: plug-in non enregistré").arg(QLatin1String(name)));
    };
    bind("file_selector", platform.find<FileDialogs>());
    bind("path_provider", platform.find<StandardDirectories>());
    bind("shared_preferences", platform.find<Preferences>());
    bind("url_launcher", platform.find<UrlLauncher>());
    bind("wakelock", platform.find<WakeLock>());
}

namespace {
const QString kWindowGeometry = QStringLiteral("window_geometry");

// Within the screens as they are now: where the operator left the window, else sized to fit.
void placeMainWindow(QMainWindow& window, const PlatformRegistry& platform, const WindowOptions& options) {
    std::optional<WindowPlacement> remembered;
    if (const Preferences* preferences = platform.find<Preferences>()) {
        try {
            if (const auto text = preferences->getString(kWindowGeometry)) remembered = WindowPlacement::decode(*text);
        } catch (const std::exception& e) {
            log("Position de la fenêtre illisible: " + QString::fromUtf8(e.what()));
        }
    }
    const ScreenInfo* screens = platform.find<ScreenInfo>();
    const WindowPlacement placement =
        placeWindow(options.size, options.minimumSize, screens ? screens->visibleAreaAtPointer() : QRect(),
                    screens ? screens->visibleAreas() : QList<QRect>(), remembered);
    window.setGeometry(placement.geometry);
    if (placement.maximized) window.setWindowState(Qt::WindowMaximized);
}
}  // namespace

void rememberWindowPlacement(const QWidget& window, const PlatformRegistry& platform) {
    Preferences* preferences = platform.find<Preferences>();
    if (!preferences) return;
    const WindowPlacement placement{window.isMaximized() ? window.normalGeometry() : window.geometry(), window.isMaximized()};
    try {
        preferences->setString(kWindowGeometry, placement.encode());
    } catch (const std::exception& e) {
        log("Position de la fenêtre non enregistrée: " + QString::fromUtf8(e.what()));
    }
}

CuevaneApp& runApp(QMainWindow& window, PlatformRegistry& platform) {
    bindPlugins(platform);
    if (auto* wakeLock = platform.find<WakeLock>()) {
        try {
            wakeLock->enable();
        } catch (const std::exception& e) {
            log("Maintien de l'écran allumé indisponible: " + QString::fromUtf8(e.what()));
        }
    }
    WindowManager* windows = platform.find<WindowManager>();
    const WindowOptions options;
    if (windows) windows->prepare(window, options);
    else window.resize(options.size);
    placeMainWindow(window, platform, options);
    auto* root = new CuevaneApp(platform, &window);
    window.setCentralWidget(root);
    watchQuitSignals([root = QPointer<CuevaneApp>(root)](const QString& name) {
        if (root) root->quitOnSignal(name);
        else QCoreApplication::quit();
    });
    if (windows) windows->showAndFocus(window);
    else window.show();
    return *root;
}

}  // namespace cuevane
