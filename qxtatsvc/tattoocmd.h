// The command codes of the tattoo service's datagram protocol, shared by the
// service and the tattoo agent. A request is a 4-byte command datagram, then
// at most one 4-byte int32 argument datagram from the same socket; the reply
// is one datagram back to that socket: an int32, a boolean byte or a text
// with its terminating zero byte.
#ifndef QX_TATTOOCMD_H
#define QX_TATTOOCMD_H

enum TattooServiceCommand {
    TAT_GET_ADAPTER_COUNT = 1,
    TAT_GET_ADAPTER_PORT = 2,
    TAT_GET_ADAPTER_NAME = 3,
    TAT_GET_ADAPTER_MFG = 4,
    TAT_GET_ADAPTER_VERSION = 5,
    TAT_GET_ADAPTER_CLASS = 6,
    TAT_GET_DRIVE_COUNT = 7,
    TAT_GET_DRIVE_ADAPTER = 8,
    TAT_GET_DRIVE_CHANNEL = 9,
    TAT_GET_DRIVE_TARGET_ID = 10,
    TAT_GET_DRIVE_VERSION = 11,
    TAT_GET_DRIVE_PRODUCT_REVISION = 12,
    TAT_GET_DRIVE_DATE_CODE = 13,
    TAT_GET_DRIVE_SERIAL = 14,
    TAT_GET_DRIVE_QX_PRODUCT_ID = 15,
    TAT_GET_DRIVE_LETTERS = 16,
    TAT_GET_DRIVE_RAID_LEVEL = 17,
    TAT_GET_DRIVE_WAS_LOCATED = 18,
    TAT_SET_DRIVE_WAS_LOCATED = 19,
    TAT_GET_DRIVE_REFRESH = 20,
    TAT_SET_DRIVE_REFRESH = 21,
    TAT_GET_DRIVE_REFRESH_STATUS = 22,
};

// The rebuild status while a rebuild is asked for or runs.
#define STATUS_IN_PROGRESS 99999999

// The largest text reply, terminating zero byte included.
enum { TAT_REPLY_MAX = 4096 };

#endif
