#pragma once

#include "DemoData.h"
#include "SitePages.h"

#include <string>
#include <string_view>

namespace devservice {

// The page a person opens to be a visitor of a site: its pages to browse and a chat box, one
// self-contained document. Its only script and style carry the nonce, which the page's
// Content-Security-Policy names.
std::string VisitorPageHtml(const DemoSite& site, const SiteTheme& theme, std::string_view nonce);

// The policy that goes with a page made with this nonce.
std::string VisitorPagePolicy(std::string_view nonce);

// Text made safe for HTML content and quoted attribute values.
std::string HtmlEscaped(std::string_view text);

} // namespace devservice
