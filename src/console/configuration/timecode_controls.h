#pragma once

#include "console/common/card.h"
#include "core/models/timecode_signal.h"
#include "server/network_info.h"

#include <QElapsedTimer>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace cuevane {

class ProviderContainer;
class TimeCodeIngestor;
class ToggleSwitch;

// The operator's panel for network timecode: protocols, interface, start and stop of the ingestor, and the
// last reading. Readings are drawn at most every 100 ms, the newest one: an MTC stream gives 100 a second.
class TimeCodeControls : public Card {
    Q_OBJECT
public:
    explicit TimeCodeControls(ProviderContainer& container, QWidget* parent = nullptr);

    void _listenToTimeCode();
    void _loadNetworkInterfaces();
    void _loadSettings();
    void _saveSettings();
    void _onInterfaceChanged(const QString& address);
    void _toggleListening();
    int _getActiveProtocolCount() const;

    static constexpr int kRedrawIntervalMs = 100;
    // The reading's local time: "2025-03-07 20:15:42.123" and, when there are any, three more digits of
    // microseconds.
    static QString timestampText(int64_t timestampUs);

    // How many times a reading was drawn (for the tests of the throttle).
    int redrawCount() const { return redraws_; }

private:
    void onReading(const TimeCodeSignal& signal);
    void drawReading();
    void refresh();
    void refreshInterfaces();

    ProviderContainer& container_;
    TimeCodeIngestor& ingestor_;
    std::optional<TimeCodeSignal> _lastSignal;
    std::optional<TimeCodeSignal> pending_;
    bool _isListening = false;
    QList<NetworkInterfaceInfo> _networkInterfaces;
    std::optional<QString> _selectedInterface;
    bool _artNetEnabled = true;
    bool _proDjLinkEnabled = false;
    bool _rtpMidiEnabled = false;

    QElapsedTimer sinceDraw_;
    QTimer* drawTimer_;
    int redraws_ = 0;
    QPushButton* toggle_;
    QLabel* badge_;
    ToggleSwitch* artNet_;
    ToggleSwitch* proDjLink_;
    ToggleSwitch* rtpMidi_;
    QComboBox* interfaceChoice_;
    QLabel* waiting_;
    QWidget* readingBox_;
    QLabel* readingLines_[6];
    QLabel* senderLine_;
    QWidget* activeBox_;
    QLabel* activeList_;
    QLabel* noneActive_;
    QLabel* interfaceLine_;
    QLabel* hint_;
};

}  // namespace cuevane
