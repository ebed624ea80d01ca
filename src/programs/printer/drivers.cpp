// SPDX-License-Identifier: MIT
#include "drivers.h"

#include <cstdio>
#include <cstring>

#include "core/models.h"
#include "device_uri.h"

namespace kora::printer {

namespace {

struct ModelDriver {
    const char* name;         // PAPPL driver name
    const char* description;  // what `drivers` and the web pages show
    const char* media;        // PWG sizes the model takes, comma-separated; the first is the default
};

// In the order of the driver's model table.
constexpr ModelDriver kDrivers[kModelCount] = {
    {"hp-7475", "HP 7475", "iso_a4_210x297mm,iso_a3_297x420mm,na_letter_8.5x11in,na_ledger_11x17in"},
    {"hp-7550", "HP 7550", "iso_a4_210x297mm,iso_a3_297x420mm,na_letter_8.5x11in,na_ledger_11x17in"},
    {"hp-7580", "HP 7580",
     "iso_a1_594x841mm,iso_a4_210x297mm,iso_a3_297x420mm,iso_a2_420x594mm,na_letter_8.5x11in,"
     "na_ledger_11x17in,na_c_17x22in,na_d_22x34in"},
    {"hp-7585", "HP 7585",
     "iso_a0_841x1189mm,iso_a4_210x297mm,iso_a3_297x420mm,iso_a2_420x594mm,iso_a1_594x841mm,"
     "na_letter_8.5x11in,na_ledger_11x17in,na_c_17x22in,na_d_22x34in,na_e_34x44in"},
    {"hp-draftmaster-1", "HP 7586A & 7595A (DraftMaster I)",
     "iso_a0_841x1189mm,iso_a4_210x297mm,iso_a3_297x420mm,iso_a2_420x594mm,iso_a1_594x841mm,"
     "na_letter_8.5x11in,na_ledger_11x17in,na_c_17x22in,na_d_22x34in,na_e_34x44in"},
    {"hp-draftmaster-2", "HP 7586B & 7596A (DraftMaster II) (Roll Fed)",
     "iso_a0_841x1189mm,iso_a4_210x297mm,iso_a3_297x420mm,iso_a2_420x594mm,iso_a1_594x841mm,"
     "na_letter_8.5x11in,na_ledger_11x17in,na_c_17x22in,na_d_22x34in,na_e_34x44in,roll_max_36x600in"},
    {"hp-colorpro", "HP ColorPro", "iso_a4_210x297mm,na_letter_8.5x11in"},
    {"hp-draftpro", "HP DraftPro",
     "iso_a1_594x841mm,iso_a3_297x420mm,iso_a2_420x594mm,na_ledger_11x17in,na_c_17x22in,na_d_22x34in"},
    {"hp-draftpro-dxl", "HP DraftPro DXL",
     "iso_a1_594x841mm,iso_a3_297x420mm,iso_a2_420x594mm,na_ledger_11x17in,na_c_17x22in,na_d_22x34in"},
    {"hp-draftpro-exl", "HP DraftPro EXL",
     "iso_a0_841x1189mm,iso_a3_297x420mm,iso_a2_420x594mm,iso_a1_594x841mm,na_ledger_11x17in,"
     "na_c_17x22in,na_d_22x34in,na_e_34x44in"},
};

pappl_pr_driver_t g_list[kModelCount];

// PAPPL keeps pointers to the media names: they live in this table for the program's life.
struct MediaNames {
    std::string text;
    const char* names[PAPPL_MAX_MEDIA] = {};
    int count = 0;
};
MediaNames g_media[kModelCount];

void split_media(int model) {
    MediaNames& m = g_media[model];
    if (m.count > 0) return;
    m.text = kDrivers[model].media;
    char* p = m.text.data();
    while (p != nullptr && *p != '\0' && m.count < PAPPL_MAX_MEDIA) {
        m.names[m.count++] = p;
        p = std::strchr(p, ',');
        if (p != nullptr) *p++ = '\0';
    }
}

bool status_unchanged(pappl_printer_t*) { return true; }
bool nothing_to_end(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*) { return true; }
bool no_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool no_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char*) { return false; }

}  // namespace

pappl_pr_driver_t* driver_list() {
    for (int i = 0; i < kModelCount; ++i) {
        g_list[i].name = kDrivers[i].name;
        g_list[i].description = kDrivers[i].description;
        g_list[i].device_id = nullptr;
        g_list[i].extension = nullptr;
    }
    return g_list;
}

int driver_count() { return kModelCount; }

int model_of_driver(const char* driver_name) {
    if (driver_name == nullptr) return -1;
    for (int i = 0; i < kModelCount; ++i) {
        if (std::strcmp(kDrivers[i].name, driver_name) == 0) return i;
    }
    return -1;
}

std::string media_of_model(int model) { return model >= 0 && model < kModelCount ? kDrivers[model].media : ""; }

bool driver_callback(pappl_system_t* system, const char* driver_name, const char* device_uri, const char*,
                     pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
    const int model = model_of_driver(driver_name);
    if (model < 0) return false;
    // A printer whose device cannot be a plotter's line is refused when it is added.
    std::string why;
    if (device_uri == nullptr || port_of_uri(device_uri, why).empty()) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
        return false;
    }
    split_media(model);

    // PAPPL refuses (and 1.3.1 then crashes on) a driver without its raster callbacks, a
    // make and model, a speed, raster types and a resolution: plotters take none of them, so
    // raster jobs are refused with a message.
    data->printfile_cb = print_file;
    data->rstartjob_cb = raster_refused;
    data->rendjob_cb = nothing_to_end;
    data->rstartpage_cb = no_page;
    data->rendpage_cb = no_page;
    data->rwriteline_cb = no_line;
    data->status_cb = status_unchanged;
    data->format = kHpglFormat;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", kDrivers[model].description);
    data->ppm = 1;
    data->ppm_color = 0;
    data->kind = PAPPL_KIND_LARGE_FORMAT;
    if ((kModelTable[model].flags & CAP_LONG_AXIS) != 0) data->kind |= PAPPL_KIND_ROLL;
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1;
    data->num_resolution = 1;
    data->x_resolution[0] = data->y_resolution[0] = 1016;  // plotter units to the inch
    data->x_default = data->y_default = 1016;
    data->scaling_default = PAPPL_SCALING_NONE;
    data->left_right = 1000;  // hard clip limits sit about 10 mm inside the sheet
    data->bottom_top = 1000;

    const MediaNames& media = g_media[model];
    data->num_media = media.count;
    for (int i = 0; i < media.count; ++i) data->media[i] = media.names[i];
    data->num_source = 1;
    data->source[0] = (data->kind & PAPPL_KIND_ROLL) != 0 ? "main-roll" : "manual";
    pwg_media_t* first = pwgMediaForPWG(media.names[0]);
    std::snprintf(data->media_default.size_name, sizeof data->media_default.size_name, "%s", media.names[0]);
    data->media_default.size_width = first != nullptr ? first->width : 0;
    data->media_default.size_length = first != nullptr ? first->length : 0;
    data->media_default.left_margin = data->media_default.right_margin = data->left_right;
    data->media_default.bottom_margin = data->media_default.top_margin = data->bottom_top;
    std::snprintf(data->media_default.source, sizeof data->media_default.source, "%s", data->source[0]);
    // A ready medium without a type is refused, and then the printer has no driver data.
    data->num_type = 1;
    data->type[0] = "stationery";
    std::snprintf(data->media_default.type, sizeof data->media_default.type, "%s", data->type[0]);
    data->media_ready[0] = data->media_default;

    data->num_vendor = 4;
    data->vendor[0] = kRetryEvery;
    data->vendor[1] = kGiveUpAfter;
    data->vendor[2] = kPenMap;  // no -supported: PAPPL keeps it as text
    data->vendor[3] = kMargin;
    *attrs = ippNew();
    ippAddRange(*attrs, IPP_TAG_PRINTER, "kora-retry-every-supported", 0, 3600);
    ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "kora-retry-every-default", 0);
    ippAddRange(*attrs, IPP_TAG_PRINTER, "kora-give-up-after-supported", 0, 10080);
    ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "kora-give-up-after-default", 0);
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "kora-pen-map-default", nullptr, "");
    ippAddRange(*attrs, IPP_TAG_PRINTER, "kora-margin-supported", 0, kMaxMarginMm);
    ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "kora-margin-default", 10);
    return true;
}

}  // namespace kora::printer
