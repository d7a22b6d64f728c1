#pragma once

#include <QAnimationDriver>

namespace cuevane::test {

// Qt's animations on a clock the test moves: while one of these lives, an animation advances only when
// advanceBy() says so, and a test can look at it half-way without waiting for a set time.
class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations() { install(); }
    ~SteppedAnimations() override { uninstall(); }
    qint64 elapsed() const override { return ms_; }
    void advanceBy(qint64 ms) {
        ms_ += ms;
        advance();
    }

private:
    qint64 ms_ = 0;
};

}  // namespace cuevane::test
