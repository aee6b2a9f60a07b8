// Where pictures start in the gallery, and how the thumbnails of a bubble tile.
#include <gtest/gtest.h>

#include "Views/ChatImagesView.h"
#include "Views/ZoomPanView.h"

using namespace korvel;

TEST(PictureFitTest, Table) {
    struct Case {
        double W, H, w, h;
        PictureFit expected;
    } cases[] = {
        // Free space left and right: centred across, pannable by the margin.
        {1000, 600, 4000, 3000, {0.2, 100, 0, 500.05, 0}},
        // A tiny picture is enlarged beyond the zoom maximum.
        {1000, 800, 10, 10, {80, 100, 0, 1.3, 0}},
        // Free space above and below.
        {600, 1000, 300, 100, {2, 0, 400, 0, 200.05}},
        // Same proportions: no margins.
        {800, 600, 400, 300, {2, 0, 0, 0, 0}},
        // A huge picture stops at the floor of 0.05 (its fit would be 0.008).
        {1000, 800, 100000, 100000, {0.05, -2000, -2100, -39999.95, 0}},
    };
    for (const Case& c : cases) {
        PictureFit fit = fitPicture(c.W, c.H, c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.W << "x" << c.H);
        EXPECT_NEAR(fit.scale, c.expected.scale, 1e-9);
        EXPECT_NEAR(fit.dx, c.expected.dx, 1e-9);
        EXPECT_NEAR(fit.dy, c.expected.dy, 1e-9);
        EXPECT_NEAR(fit.horizontalMargin, c.expected.horizontalMargin, 1e-6);
        EXPECT_NEAR(fit.verticalMargin, c.expected.verticalMargin, 1e-6);
    }
}

TEST(ImageGridLayoutTest, RowsWrapAndShareTheirFreeSpace) {
    // Total heights for n = 1…9 follow from the rows of the width fractions.
    const int heights[] = {220, 160, 340, 280, 280, 400, 400, 400, 520};
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(ChatImagesView::gridHeight(n), heights[n - 1]) << n;

    // Four images 400 wide: the wider cell first above, last below; the rest
    // of each row's width lies between its two cells, which end flush right.
    auto cells = ChatImagesView::layoutCells(4, 400);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_DOUBLE_EQ(cells[0].x, 0);
    EXPECT_DOUBLE_EQ(cells[0].width, 218);
    EXPECT_DOUBLE_EQ(cells[0].height, 160);
    EXPECT_DOUBLE_EQ(cells[1].x + cells[1].width, 400);
    EXPECT_DOUBLE_EQ(cells[1].width, 180);
    EXPECT_DOUBLE_EQ(cells[2].y, 160);
    EXPECT_DOUBLE_EQ(cells[2].width, 180);
    EXPECT_DOUBLE_EQ(cells[3].width, 218);
    EXPECT_DOUBLE_EQ(cells[3].x + cells[3].width, 400);
    EXPECT_DOUBLE_EQ(cells[3].height, 120);

    // Three in a row (n = 5, second row) and a lone full-width cell.
    cells = ChatImagesView::layoutCells(5, 1000);
    EXPECT_DOUBLE_EQ(cells[2].y, 160);
    EXPECT_DOUBLE_EQ(cells[4].y, 160);
    EXPECT_DOUBLE_EQ(cells[4].x + cells[4].width, 1000);
    cells = ChatImagesView::layoutCells(1, 1000);
    EXPECT_DOUBLE_EQ(cells[0].width, 995);
    EXPECT_DOUBLE_EQ(cells[0].height, 220);
}
