// resource.h: the ids of the dialog's controls.
#pragma once

#define IDC_EXIT 1000
#define IDC_MODE_1 1001
#define IDC_MODE_2 1002
#define IDC_MODE_3 1003
#define IDC_ACTION_1 1007
#define IDC_ACTION_2 1008
#define IDC_MODE_GROUP 1010
#define IDC_STATUS_VALUE 1013
#define IDC_PACKETS_SENT_VALUE 1017
#define IDC_PACKETS_RECEIVED_VALUE 1018
#define IDC_ABOUT 1022
