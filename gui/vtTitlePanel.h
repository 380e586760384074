#pragma once

// A section header of dialogs: a strip with an optional icon at the left
// and a bold title.

#include <QFrame>
#include <QPixmap>

class QLabel;

class TTitlePanel : public QFrame
{
    Q_OBJECT

public:
    explicit TTitlePanel(QWidget *parent = nullptr);

    // The title without the one leading blank that the label shows.
    QString GetTitle() const;
    void SetTitle(const QString &value);
    Qt::Alignment GetAlignment() const;
    void SetAlignment(Qt::Alignment value);
    bool GetShowIcon() const { return m_showIcon; }
    void SetShowIcon(bool value);
    QPixmap GetIcon() const { return m_icon; }
    void SetIcon(const QPixmap &icon);
    // The icon from an image list (not owned): drawn on a fuchsia bitmap of
    // the icon's size once both the list and a valid index are set.
    const QList<QPixmap> *GetImages() const { return m_images; }
    void SetImages(const QList<QPixmap> *images);
    int GetImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int value);

    QLabel *TitleLabel() const { return m_label; }
    QLabel *IconLabel() const { return m_image; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void UpdateIconFromImages();
    QLabel *m_image;
    QLabel *m_label;
    QPixmap m_icon;
    const QList<QPixmap> *m_images = nullptr;
    int m_imageIndex = -1;
    bool m_showIcon = false;
};
