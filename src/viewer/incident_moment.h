#pragma once

#include "export/incident_report.h"

class MapView;
class Player;
class WidgetProgressA;

// The incident report of the moment on screen: the clip, its pictures, the
// panel's reading and the map as it shows now. Empty data without an open
// clip. Used by the export dialog and by the print dialog's report sheet.
IncidentReport::Data incidentReportNow(Player* player, const WidgetProgressA& panel, MapView& map);
