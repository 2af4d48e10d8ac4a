#pragma once
// A button drawn from a skin face: a strip of four states side by side (normal, under the
// pointer, pressed, disabled). Without a face it draws its text.
#include <QAbstractButton>
#include <QPixmap>

namespace qrn::ui {

class SkinButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SkinButton(QWidget* parent = nullptr);

    void SetFace(const QPixmap& strip);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int State() const;

    QPixmap m_strip;
};

}  // namespace qrn::ui
