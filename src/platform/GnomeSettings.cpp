#include "platform/GnomeSettings.h"

#include "platform/LazyLibrary.h"

#include <gio/gio.h>

#include <memory>

namespace varnelle::platform {

namespace {

// GIO, opened at the first read: it and the libraries it brings cost the window's start a
// share of its loading, and most desktops answer through the settings portal instead.
struct GioApi {
    decltype(&g_settings_schema_source_get_default) sourceDefault = nullptr;
    decltype(&g_settings_schema_source_lookup) lookup = nullptr;
    decltype(&g_settings_schema_unref) unref = nullptr;
    decltype(&g_settings_schema_has_key) hasKey = nullptr;
    decltype(&g_settings_new_full) settingsNew = nullptr;
    decltype(&g_settings_get_value) getValue = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
};

// Null when GIO cannot be loaded: then no schema is installed as far as this process knows.
const GioApi* gio()
{
    static const std::optional<GioApi> value = []() -> std::optional<GioApi> {
        GioApi api;
        LazyLibrary library("libgio-2.0.so.0");
        const bool complete =
            library.resolve(api.sourceDefault, "g_settings_schema_source_get_default") &&
            library.resolve(api.lookup, "g_settings_schema_source_lookup") &&
            library.resolve(api.unref, "g_settings_schema_unref") &&
            library.resolve(api.hasKey, "g_settings_schema_has_key") &&
            library.resolve(api.settingsNew, "g_settings_new_full") &&
            library.resolve(api.getValue, "g_settings_get_value") &&
            library.resolve(api.objectUnref, "g_object_unref");
        if (!complete)
            return std::nullopt;
        return api;
    }();
    return value ? &*value : nullptr;
}

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { gio()->unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// GIO ends the process when asked for a schema it does not have, so every schema is looked
// up first.
SchemaPtr lookup(const char* schema)
{
    const GioApi* api = gio();
    if (!api)
        return nullptr;
    GSettingsSchemaSource* source = api->sourceDefault();
    if (!source)
        return nullptr;
    return SchemaPtr(api->lookup(source, schema, TRUE));
}

} // namespace

bool GnomeSettings::hasSchema(const char* schema)
{
    return lookup(schema) != nullptr;
}

std::optional<std::string> GnomeSettings::read(const char* schema, const char* key)
{
    const SchemaPtr found = lookup(schema);
    if (!found || !gio()->hasKey(found.get(), key))
        return std::nullopt;
    GSettings* settings = gio()->settingsNew(found.get(), nullptr, nullptr);
    GVariant* value = gio()->getValue(settings, key);
    gchar* printed = g_variant_print(value, TRUE);
    std::string text(printed);
    g_free(printed);
    g_variant_unref(value);
    gio()->objectUnref(settings);
    return text;
}

} // namespace varnelle::platform
