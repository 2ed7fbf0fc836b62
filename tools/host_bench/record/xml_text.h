// xml_text.h: text made safe for XML, SVG and HTML, in an element or an attribute.
#pragma once

#include <string>

// '&', '<', '>' and '"' as entities, and the control characters XML has no place for as '?'.
std::string XmlText(const std::string& text);
