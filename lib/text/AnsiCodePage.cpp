#include "text/AnsiCodePage.h"

namespace qv {
namespace {

constexpr int kWesternEuropean = 1252;

AnsiCodePageQuery g_query = nullptr;

}  // namespace

int ansiCodePage() { return g_query ? g_query() : kWesternEuropean; }

void setAnsiCodePageQuery(AnsiCodePageQuery query) { g_query = query; }

}  // namespace qv
