#pragma once

#include "DemoData.h"

#include <string>
#include <string_view>
#include <vector>

namespace devservice {

// A page of a demo site, as the simulation's visitors and the visitor page browse it.
struct SitePage {
    std::string path;  // "/catalog/"
    std::string title; // "Каталог"
    std::string text;  // what the page says
};

// What a demo site is about: its pages, where its visitors come from and what they ask.
struct SiteTheme {
    std::vector<SitePage> pages;        // the first is the home page
    std::vector<std::string> referrers; // an empty one: the address was typed in
    std::vector<std::string> questions; // first messages of a chat
};

// The theme of the site at this position of the account's list: a shop, a travel agency and a
// clinic in turn, as the demo data has them.
const SiteTheme& ThemeOfSite(size_t siteIndex);

// The address the console shows as the page viewed: "https://" + domain + path.
std::string PageAddress(const DemoSite& site, std::string_view path);

} // namespace devservice
