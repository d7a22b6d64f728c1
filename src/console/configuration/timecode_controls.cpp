/*
 * Builds the network timecode panel and runs its listening session. The protocol switches, the
 * chosen interface and the listening flag are plain fields, and refresh redraws the whole panel
 * from them. The panel passes the protocols and the interface to the ingestor when listening
 * starts, configuring it before starting it. Readings come back through onReading, which keeps the
 * newest one and limits how often drawReading makes it the displayed one. The interface list is
 * loaded after construction, once the stored choice is known.
 */
#include "console/configuration/timecode_controls.h"
#include "console/configuration/timecode_chase_controls.h"

#include "console/common/buttons.h"
#include "console/common/switch_row.h"
#include "console/common/toggle_switch.h"
#include "console/theme/icons.h"
#include "console/theme/text_styles.h"
#include "console/theme/themed.h"
#include "core/support/local_time.h"
#include "core/support/log.h"
#include "server/network_interface_service.h"
#include "show/state/app_settings_provider.h"
#include "show/state/provider_container.h"
#include "timecode/timecode_ingestor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace cuevane {

namespace {
// Plain text is forced because a QLabel otherwise guesses the format and would render a text that
// looks like markup.
QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}
// Starts empty; a null name leaves the object name unset. Plain text matters for the reading
// lines, whose source and sender come with the signal and must appear as they are.
QLabel* plainLabel(QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}
// Cuts the first ten characters, the length of "FrameRate.", without checking that they are that
// prefix.
QString frameRateName(FrameRate rate) { return frameRateText(rate).mid(QStringLiteral("FrameRate.").size()); }
}  // namespace

TimeCodeControls::TimeCodeControls(ProviderContainer& container, QWidget* parent)
    : Card(parent), container_(container), ingestor_(container.read(timeCodeIngestorProvider)) {
    setObjectName(QStringLiteral("timecodeControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    followPixmap(
        icon, MaterialIcon::sensors, [](const ThemeColors& c) { return c.primary; }, 24);
    auto* title = boldLabel(QStringLiteral("TimeCode Réseau"), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.15);
    title->setFont(big);
    head->addWidget(icon);
    head->addWidget(title);
    head->addStretch();
    layout->addLayout(head);

    auto* actions = new QHBoxLayout;
    toggle_ = new QPushButton(this);
    toggle_->setObjectName(QStringLiteral("timecodeToggleButton"));
    toggle_->setMinimumHeight(38);
    badge_ = plainLabel(this, "protocolBadge");
    actions->addWidget(toggle_);
    actions->addWidget(badge_);
    actions->addStretch();
    layout->addLayout(actions);

    layout->addWidget(boldLabel(QStringLiteral("Protocoles TimeCode:"), this));
    artNet_ = addSwitchRow(layout, this, QStringLiteral("Art-Net TimeCode"), QStringLiteral("UDP 6454 - Éclairage et vidéo"),
                           "artNetSwitch");
    proDjLink_ = addSwitchRow(layout, this, QStringLiteral("Pro DJ Link"), QStringLiteral("UDP 50001 - Pioneer/Rekordbox"),
                              "proDjLinkSwitch");
    rtpMidi_ =
        addSwitchRow(layout, this, QStringLiteral("RTP-MIDI"), QStringLiteral("UDP 5004 - MIDI sur réseau"), "rtpMidiSwitch");

    auto* interfaceLabel = plainLabel(this);
    interfaceLabel->setText(QStringLiteral("Interface réseau pour TimeCode"));
    layout->addWidget(interfaceLabel);
    interfaceChoice_ = new QComboBox(this);
    interfaceChoice_->setObjectName(QStringLiteral("timecodeInterfaceChoice"));
    interfaceChoice_->setAccessibleName(QStringLiteral("Interface réseau du timecode"));
    layout->addWidget(interfaceChoice_);

    waiting_ = plainLabel(this, "timecodeWaiting");
    waiting_->setText(QStringLiteral("En attente de signal TimeCode..."));
    layout->addWidget(waiting_);
    readingBox_ = new QWidget(this);
    readingBox_->setObjectName(QStringLiteral("lastSignalBox"));
    auto* readingLayout = new QVBoxLayout(readingBox_);
    readingLayout->setContentsMargins(0, 0, 0, 0);
    readingLayout->addWidget(boldLabel(QStringLiteral("Dernier signal reçu:"), readingBox_));
    // The count and order match the lines array in refresh, which fills these labels by index. The
    // text can be selected so that a value can be copied.
    for (int i = 0; i < 6; ++i) {
        readingLines_[i] = plainLabel(readingBox_);
        readingLines_[i]->setObjectName(QStringLiteral("signalLine%1").arg(i));
        readingLines_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        readingLayout->addWidget(readingLines_[i]);
    }
    // Which sender, where one machine may run several (RTP-MIDI sessions).
    senderLine_ = plainLabel(readingBox_);
    senderLine_->setObjectName(QStringLiteral("signalSender"));
    senderLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readingLayout->addWidget(senderLine_);
    layout->addWidget(readingBox_);

    activeBox_ = new QWidget(this);
    activeBox_->setObjectName(QStringLiteral("activeProtocols"));
    auto* activeLayout = new QVBoxLayout(activeBox_);
    activeLayout->setContentsMargins(0, 0, 0, 0);
    activeLayout->addWidget(boldLabel(QStringLiteral("Protocoles actifs:"), activeBox_));
    activeList_ = plainLabel(activeBox_, "activeProtocolList");
    noneActive_ = plainLabel(activeBox_, "noActiveProtocol");
    noneActive_->setText(QStringLiteral("Aucun protocole activé"));
    followTextColor(noneActive_, [](const ThemeColors& c) { return c.warningText; });
    interfaceLine_ = plainLabel(activeBox_, "timecodeInterfaceLine");
    activeLayout->addWidget(activeList_);
    activeLayout->addWidget(noneActive_);
    activeLayout->addWidget(interfaceLine_);
    layout->addWidget(activeBox_);
    hint_ = plainLabel(this, "timecodeHint");
    hint_->setText(QStringLiteral("Cliquez sur \"Démarrer l'écoute\" pour activer les protocoles sélectionnés."));
    hint_->setWordWrap(true);
    followTextColor(hint_, [](const ThemeColors& c) { return c.mutedText; });
    layout->addWidget(hint_);
    layout->addWidget(new TimecodeChaseControls(container_, this));

    // Runs only when a reading arrives too soon after the last draw; it is single-shot, so nothing
    // ticks while no signal comes.
    drawTimer_ = new QTimer(this);
    drawTimer_->setSingleShot(true);
    connect(drawTimer_, &QTimer::timeout, this, &TimeCodeControls::drawReading);
    // The clock must run before the first reading, since elapsed() means nothing on a timer that
    // was not started. A reading in the first 100 ms therefore waits like one that follows a draw.
    sinceDraw_.start();

    connect(toggle_, &QPushButton::clicked, this, &TimeCodeControls::_toggleListening);
    // Makes one handler per protocol. The inner lambda keeps a reference to the member itself, not
    // to a local, so it stays valid for as long as the panel, and the connection ends with the
    // panel.
    const auto onSwitch = [this](bool& field) {
        return [this, &field](bool on) {
            field = on;
            refresh();
            _saveSettings();
        };
    };
    connect(artNet_, &ToggleSwitch::toggleRequested, this, onSwitch(_artNetEnabled));
    connect(proDjLink_, &ToggleSwitch::toggleRequested, this, onSwitch(_proDjLinkEnabled));
    connect(rtpMidi_, &ToggleSwitch::toggleRequested, this, onSwitch(_rtpMidiEnabled));
    connect(interfaceChoice_, &QComboBox::activated, this, [this](int index) {
        // The item data is the address, or "any" for the entry that stands for every interface. An
        // entry without an address changes nothing.
        const QString address = interfaceChoice_->itemData(index).toString();
        if (!address.isEmpty()) _onInterfaceChanged(address);
    });

    _listenToTimeCode();
    // The zero timer fires once control is back in the event loop, so _loadSettings on the next
    // line runs first. Loading the interfaces before it would see no selection and pick the first
    // interface in place of the stored one.
    QTimer::singleShot(0, this, &TimeCodeControls::_loadNetworkInterfaces);
    _loadSettings();
    // The toggle button's icon and style are computed in refresh from theme colours, so refresh
    // has to run again when the theme changes.
    followTheme(this, [this] { refresh(); });
}

// To be called once, as the constructor does: a second call would connect again and deliver each
// reading twice.
void TimeCodeControls::_listenToTimeCode() {
    connect(&ingestor_, &TimeCodeIngestor::timeCodeStream, this, &TimeCodeControls::onReading);
}

void TimeCodeControls::onReading(const TimeCodeSignal& signal) {
    // Only the newest reading counts; it is drawn at once when the last draw is old enough, else when it is.
    pending_ = signal;
    // A draw is already due and will take the reading just stored. Restarting the timer here would
    // push the draw back at each reading, and a steady stream might never be drawn.
    if (drawTimer_->isActive()) return;
    // With the last draw 30 ms ago the wait is 70 ms; with 120 ms it is -20 and the reading is
    // drawn at once.
    const qint64 wait = kRedrawIntervalMs - sinceDraw_.elapsed();
    if (wait <= 0) drawReading();
    else drawTimer_->start(int(wait));
}

void TimeCodeControls::drawReading() {
    if (!pending_) return;
    // Moving from an optional leaves it holding a moved-from value, so it is reset to mean that
    // nothing is pending.
    _lastSignal = std::move(pending_);
    pending_.reset();
    sinceDraw_.restart();
    ++redraws_;
    refresh();
}

void TimeCodeControls::_loadNetworkInterfaces() {
    try {
        // The first interface is only a default: a selection already made or stored is kept, even
        // if it is not in the list. If the call throws, the error is logged, the list stays as it
        // was and the panel is still redrawn.
        _networkInterfaces = NetworkInterfaceService::getAvailableInterfaces();
        if (!_networkInterfaces.isEmpty() && !_selectedInterface) _selectedInterface = _networkInterfaces.first().address;
    } catch (const std::exception& e) {
        log("Erreur lors du chargement des interfaces réseau: " + QString::fromUtf8(e.what()));
    }
    refresh();
}

void TimeCodeControls::_loadSettings() {
    _selectedInterface = container_.read(appSettingsProvider).state().timecodeNetworkInterface();
}

void TimeCodeControls::_saveSettings() {
    const auto text = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    log("Sauvegarde des paramètres TimeCode: Art-Net=" + text(_artNetEnabled) + ", Pro DJ Link=" + text(_proDjLinkEnabled) +
        ", RTP-MIDI=" + text(_rtpMidiEnabled));
}

void TimeCodeControls::_onInterfaceChanged(const QString& address) {
    _selectedInterface = address;
    // refresh clears and refills the combo box the address came from. That is fine here because
    // the caller passes its own copy of the string, not a reference into the box.
    refresh();
    container_.read(appSettingsProvider).setTimecodeNetworkInterface(address);
}

void TimeCodeControls::_toggleListening() {
    if (_isListening) {
        ingestor_.stopListening();
    } else {
        // The ingestor gets the switches and the interface as they stand now, before it starts.
        // With no interface selected it gets "any", the same value as the entry for all
        // interfaces.
        ingestor_.configureProtocols(_artNetEnabled, _selectedInterface.value_or(QStringLiteral("any")), _proDjLinkEnabled,
                                     _rtpMidiEnabled);
        ingestor_.startListening();
    }
    _isListening = !_isListening;
    // Stopping drops the shown reading and the waiting one, and cancels a draw already due, so
    // that an old reading does not come back after the stop or show at the next start.
    if (!_isListening) {
        _lastSignal.reset();
        pending_.reset();
        drawTimer_->stop();
    }
    refresh();
}

int TimeCodeControls::_getActiveProtocolCount() const {
    return int(_artNetEnabled) + int(_proDjLinkEnabled) + int(_rtpMidiEnabled);
}

QString TimeCodeControls::timestampText(int64_t timestampUs) { return localTimeMicros(timestampUs, u' '); }

void TimeCodeControls::refreshInterfaces() {
    // Refilling the box emits index changes although nobody chose anything. They are silenced
    // until the method returns, when the blocker goes out of scope.
    QSignalBlocker quiet(interfaceChoice_);
    interfaceChoice_->clear();
    // -1 leaves the box without a choice. This happens when the selected address is not among the
    // interfaces found; _selectedInterface keeps it all the same.
    int selected = -1;
    // Every interface at once (the wildcard address), first.
    interfaceChoice_->addItem(QStringLiteral("Toutes les interfaces"), QStringLiteral("any"));
    if (_selectedInterface == QStringLiteral("any")) selected = 0;
    for (const auto& info : _networkInterfaces) {
        interfaceChoice_->addItem(info.toString(), info.address);
        // The entry just added is the last one, so its index is count() - 1: the second interface
        // is at 2, after "any" at 0. If two entries share an address, the first is selected.
        if (_selectedInterface && info.address == *_selectedInterface && selected < 0) selected = interfaceChoice_->count() - 1;
    }
    // Needed even for -1, because adding the first item to an empty box makes it the current one.
    interfaceChoice_->setCurrentIndex(selected);
}

// Safe to call at any time in the sense that it only reads the fields and rewrites the widgets,
// including the interface list.
void TimeCodeControls::refresh() {
    const int count = _getActiveProtocolCount();
    toggle_->setText(_isListening ? QStringLiteral("Arrêter l'écoute") : QStringLiteral("Démarrer l'écoute"));
    const Fill fill = _isListening ? Fill::danger : Fill::success;
    toggle_->setIcon(materialIcon(_isListening ? MaterialIcon::stop : MaterialIcon::playArrow, onFillColor(fill), 20));
    toggle_->setStyleSheet(filledStyle(fill));
    badge_->setVisible(!_isListening);
    // Both %2 take the same plural mark: 0 and 1 stay singular, as in French, and 2 gives "2
    // protocoles sélectionnés".
    badge_->setText(QStringLiteral("%1 protocole%2 sélectionné%2").arg(count).arg(count >= 2 ? "s" : ""));
    artNet_->setValue(_artNetEnabled);
    proDjLink_->setValue(_proDjLinkEnabled);
    rtpMidi_->setValue(_rtpMidiEnabled);
    refreshInterfaces();

    // While listening, either the waiting text or the reading is shown. Once stopped, both are
    // hidden, since stopping clears _lastSignal.
    waiting_->setVisible(!_lastSignal && _isListening);
    readingBox_->setVisible(_lastSignal.has_value());
    if (_lastSignal) {
        const TimeCodeSignal& s = *_lastSignal;
        const QString lines[6] = {"Type: " + timeCodeTypeText(s.type()),
                                  "TC: " + s.tc(),
                                  "FPS: " + frameRateName(s.frameRate()),
                                  QStringLiteral("Drop Frame: ") + (s.drop() ? "true" : "false"),
                                  "Source: " + s.source(),
                                  "Timestamp: " + timestampText(s.timestampUs())};
        // Only lines whose text differs are written, so a selection made with the mouse survives
        // on those that stay the same, such as the type or the source, while the timecode runs.
        for (int i = 0; i < 6; ++i)
            if (readingLines_[i]->text() != lines[i]) readingLines_[i]->setText(lines[i]);
        // A signal without a sender gives an empty text, which hides the line and leaves no trace
        // of an earlier sender.
        const QString sender = s.sender().isEmpty() ? QString() : "Émetteur: " + s.sender();
        if (senderLine_->text() != sender) senderLine_->setText(sender);
        senderLine_->setVisible(!sender.isEmpty());
    }

    activeBox_->setVisible(_isListening);
    hint_->setVisible(!_isListening);
    // The list is built from the switches. With all three off while listening, the warning takes
    // its place.
    QStringList active;
    if (_artNetEnabled) active << QStringLiteral("• Art-Net TimeCode (UDP 6454)");
    if (_proDjLinkEnabled) active << QStringLiteral("• Pro DJ Link (UDP 50001)");
    if (_rtpMidiEnabled) active << QStringLiteral("• RTP-MIDI (UDP 5004)");
    activeList_->setText(active.join('\n'));
    activeList_->setVisible(!active.isEmpty());
    noneActive_->setVisible(active.isEmpty());
    // No selection and "any" read the same here, in line with what _toggleListening passes on.
    const QString chosen = _selectedInterface.value_or(QStringLiteral("any"));
    interfaceLine_->setText("Interface: " + (chosen == QStringLiteral("any") ? QStringLiteral("Toutes") : chosen));
}

}  // namespace cuevane
