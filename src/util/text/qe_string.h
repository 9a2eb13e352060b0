#pragma once
// The string library: one include for case folding and trimming, splitting
// and joining, number parsing, number/GUID/SID text, replacing and cutting,
// paths and %NAME% expansion, UTF-16 helpers, and the uni conversions.
#include "util/text/uni.h"
#include "util/text/case_trim.h"
#include "util/text/split_join.h"
#include "util/text/number_parse.h"
#include "util/text/number_text.h"
#include "util/text/replace_cut.h"
#include "util/text/paths.h"
#include "util/text/utf16_text.h"
