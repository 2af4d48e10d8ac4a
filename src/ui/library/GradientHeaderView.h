#pragma once
// The group list's header: each section painted as a vertical gradient from the skin's top colour
// to its bottom colour, its title in white.
#include <QColor>
#include <QHeaderView>

namespace qrn::ui {

class GradientHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // The skin's colours (0x00BBGGRR): 0xACA0A0 at the top, 0x646060 at the bottom.
    static constexpr uint32_t kTopColorRef = 0xACA0A0;
    static constexpr uint32_t kBottomColorRef = 0x646060;

    explicit GradientHeaderView(QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

}  // namespace qrn::ui
