#include "app/app_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QString>

#include <array>
#include <map>
#include <utility>

// Resources in a static library must be registered by name, outside any namespace.
static void initIconResource() {
    Q_INIT_RESOURCE(icons);
}

namespace pairvane {

namespace {

constexpr std::array kIconSizes{16, 24, 32, 48, 64, 128};

// Decodes an image only when a size of it is asked for: QIcon::addFile decodes every file at
// once, which would put six PNG decodes on the way to the window's first show.
class TDrawnIconEngine : public QIconEngine {
public:
    explicit TDrawnIconEngine(QString pathPattern) : pathPattern_(std::move(pathPattern)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode /*mode*/,
               QIcon::State /*state*/) override {
        const QPixmap& source = drawing(bestSizeFor(rect.size()));
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(rect, source);
    }

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        QList<QSize> sizes;
        for (const int size : kIconSizes) {
            sizes.append(QSize(size, size));
        }
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine* clone() const override { return new TDrawnIconEngine(*this); }
    QString key() const override { return pathPattern_; }

private:
    // The smallest drawing at least as large as asked for, else the largest.
    static int bestSizeFor(const QSize& wanted) {
        const int side = std::max(wanted.width(), wanted.height());
        for (const int size : kIconSizes) {
            if (size >= side) {
                return size;
            }
        }
        return kIconSizes.back();
    }

    const QPixmap& drawing(int size) {
        auto it = drawings_.find(size);
        if (it == drawings_.end()) {
            it = drawings_.emplace(size, QPixmap(pathPattern_.arg(size))).first;
        }
        return it->second;
    }

    QString pathPattern_;
    std::map<int, QPixmap> drawings_;
};

}  // namespace

QIcon applicationIcon() {
    initIconResource();
    return iconFromDrawings(QStringLiteral(":/icons/pairvane-%1.png"));
}

QIcon iconFromDrawings(const QString& pathPattern) {
    return QIcon(new TDrawnIconEngine(pathPattern));
}

}  // namespace pairvane
