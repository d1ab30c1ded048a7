// The program's icon and the notification-area images, drawn from the SVG files built into the
// program: a missing SVG icon engine or a resource left out of the link shows here as an empty
// image.
#include "tailwindow/ProgramIcon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

namespace wexlo {
namespace {

QImage drawn(const QIcon& icon, int size) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Some pixels painted opaque, some left transparent: a picture, not an empty or a full square.
bool isAPicture(const QImage& image) {
    int opaque = 0, clear = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            opaque += alpha == 255 ? 1 : 0;
            clear += alpha == 0 ? 1 : 0;
        }
    return opaque > image.width() * image.height() / 4 && clear > 0;
}

TEST(ProgramIcon, IsDrawnAtEverySizeADesktopAsksFor) {
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QImage image = drawn(ProgramIcon(), size);
        ASSERT_EQ(image.size(), QSize(size, size)) << size;
        EXPECT_TRUE(isAPicture(image)) << size;
    }
}

TEST(ProgramIcon, TheTrayStepsThroughFourDifferentImagesEndingWithTheProgramIcon) {
    const std::array<QIcon, 4> images = TrayImages();
    for (const int size : {16, 22, 32}) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_TRUE(isAPicture(drawn(images[i], size))) << i;
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_NE(drawn(images[i], size), drawn(images[j], size)) << i << " " << j;
        }
        EXPECT_EQ(drawn(images[3], size), drawn(ProgramIcon(), size));
    }
}

} // namespace
} // namespace wexlo
