#pragma once

#include <QWidget>

namespace cuevane {

class ProviderContainer;

// The second screen: the set-up panels in one scrolling column. Leaving it saves or cancels nothing:
// every panel applies its changes at once.
class ConfigurationPage : public QWidget {
    Q_OBJECT
public:
    explicit ConfigurationPage(ProviderContainer& container, QWidget* parent = nullptr);

signals:
    void backRequested();
};

}  // namespace cuevane
