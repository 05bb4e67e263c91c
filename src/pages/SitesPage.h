#pragma once

// Top of the site panel at index (0 for the first) of the sites page: 30 pixels a row, 10 from
// the top.
inline int SitePanelTop(int index) {
    return 30 * index + 10;
}
