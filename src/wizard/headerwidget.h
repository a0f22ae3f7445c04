#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The band above the install wizard's pages: the product's icon and the
// heading of the current page, on a tool-bar panel with a black rule below.
class HeaderWidget : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(HeaderWidget)

public:
    explicit HeaderWidget(const QString &iconPath, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_titleLabel;
};
