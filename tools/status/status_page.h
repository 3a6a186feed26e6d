// The status page: one HTML document with its CSS and script, served as is.
#pragma once

extern const char status_page_html[];
