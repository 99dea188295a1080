#pragma once

#include <string>
#include <vector>

namespace tessel::presets
{

/** One preset in memory. Plain value; moving it leaves the source empty. Any thread. */
struct PresetData
{
    /** One stored parameter: its id and normalised value. The format carries any finite value;
        applying a preset clamps it to 0..1. */
    struct Param
    {
        std::string id;
        float value = 0.0f;
    };

    /** One product-defined extra: a key and an arbitrary byte string. */
    struct Extra
    {
        std::string key;
        std::string value;
    };

    /** The product code the preset belongs to. */
    std::string product;

    /** The display name, UTF-8. */
    std::string name;

    /** In processor order when captured, in file order when read. */
    std::vector<Param> params;

    std::vector<Extra> extras;

    PresetData() = default;
    PresetData (const PresetData&) = default;
    PresetData& operator= (const PresetData&) = default;

    PresetData (PresetData&& other) noexcept { *this = std::move (other); }

    PresetData& operator= (PresetData&& other) noexcept
    {
        if (this != &other)
        {
            product = std::move (other.product);
            name = std::move (other.name);
            params = std::move (other.params);
            extras = std::move (other.extras);
            other.clear();
        }
        return *this;
    }

    /** Empties all four members. */
    void clear() noexcept
    {
        product.clear();
        name.clear();
        params.clear();
        extras.clear();
    }
};

} // namespace tessel::presets
