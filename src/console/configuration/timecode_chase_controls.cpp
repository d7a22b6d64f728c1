/*
 * Builds the controls that choose whether the show follows a timecode, and from which protocol and
 * sender. The TimecodeChase holds the settings: user input goes to its setters, and its
 * settingsChanged signal brings refresh, which copies the settings back into the widgets.
 */
#include "console/configuration/timecode_chase_controls.h"

#include "console/common/switch_row.h"
#include "console/common/toggle_switch.h"
#include "show/state/provider_container.h"
#include "timecode/timecode_chase.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace cuevane {

TimecodeChaseControls::TimecodeChaseControls(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), chase_(container.read(timecodeChaseProvider)) {
    setObjectName(QStringLiteral("timecodeChaseControls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    switch_ =
        addSwitchRow(layout, this, QStringLiteral("Suivre le timecode"),
                     QStringLiteral("Les timers avec un départ au timecode démarrent avec la lecture"), "timecodeChaseSwitch");
    auto* row = new QHBoxLayout;
    auto* protocolLabel = new QLabel(QStringLiteral("Source :"), this);
    protocol_ = new QComboBox(this);
    protocol_->setObjectName(QStringLiteral("timecodeChaseProtocol"));
    protocol_->setAccessibleName(QStringLiteral("Protocole suivi"));
    protocolLabel->setBuddy(protocol_);
    // Each entry carries its enum value as item data. storeSource and refresh go through that data
    // and not the index, so the entries can be reordered freely.
    for (TimeCodeType t : {TimeCodeType::artnet, TimeCodeType::proDjLink, TimeCodeType::rtpMidi})
        protocol_->addItem(TimecodeChase::protocolName(t), int(t));
    sender_ = new QLineEdit(this);
    sender_->setObjectName(QStringLiteral("timecodeChaseSender"));
    sender_->setAccessibleName(QStringLiteral("Émetteur suivi"));
    sender_->setPlaceholderText(QStringLiteral("Émetteur (facultatif), ex. 10.0.0.5"));
    sender_->setMaxLength(200);
    row->addWidget(protocolLabel);
    row->addWidget(protocol_);
    row->addWidget(sender_, 1);
    layout->addLayout(row);

    connect(switch_, &ToggleSwitch::toggleRequested, this, [this](bool on) { chase_.setEnabled(on); });
    // activated is emitted for a choice by the user only, so the setCurrentIndex in refresh does
    // not store the source again.
    connect(protocol_, &QComboBox::activated, this, &TimecodeChaseControls::storeSource);
    connect(sender_, &QLineEdit::editingFinished, this, &TimecodeChaseControls::storeSource);
    connect(&chase_, &TimecodeChase::settingsChanged, this, &TimecodeChaseControls::refresh);
    refresh();
}

// Protocol and sender are stored together, as one source, whichever of the two was edited.
void TimecodeChaseControls::storeSource() { chase_.setSource({TimeCodeType(protocol_->currentData().toInt()), sender_->text()}); }

void TimecodeChaseControls::refresh() {
    switch_->setValue(chase_.enabled());
    // findData gives -1 for a protocol that is not in the list, and the box then shows no choice.
    // The sender is not rewritten while it is being typed.
    protocol_->setCurrentIndex(protocol_->findData(int(chase_.source().protocol)));
    if (!sender_->hasFocus()) sender_->setText(chase_.source().sender);
}

}  // namespace cuevane
