#pragma once

namespace onyx
{

/** The product's name and its four-character code, set once in the build (the plug-in target
    takes the same values): the host, the preset files and the preset folder all use them. */
inline constexpr const char* kProductName = ONYX_PRODUCT_NAME;
inline constexpr const char* kProductCode = ONYX_PRODUCT_CODE;

} // namespace onyx
