// The command codes of the cage service's datagram protocol, shared by the
// service and the cage agent. A request is a 4-byte command datagram, then
// its argument datagrams (4-byte int32 or a text with its terminating zero
// byte, at most 512 bytes), all from one socket; the reply is one datagram
// back to that socket.
#ifndef QX_CAGECMD_H
#define QX_CAGECMD_H

enum CageServiceCommand {
    CAGE_GET_CAGE_COUNT = 1,
    CAGE_GET_CAGE_INFO_SIZE = 2,
    CAGE_GET_CAGE_INFO = 3,
    CAGE_GET_CAGE_STATUS = 4,
    CAGE_GET_DRIVE_COUNT = 5,
    CAGE_GET_DRIVE_INDEX = 6,
    CAGE_GET_DRIVE_I2C_ADDR = 7,
    CAGE_GET_DRIVE_SCSI_ID = 8,
    CAGE_GET_DRIVE_LED_STATE = 9,
    CAGE_SET_DRIVE_LED_STATE = 10,
    CAGE_GET_DRIVE_LED_SET_STATUS = 11,
    CAGE_GET_DRIVE_PRESENT = 12,
    CAGE_GET_FLASH_ADAPTER_TYPE = 13,
    CAGE_SET_FLASH_ADAPTER_TYPE = 14,
    CAGE_GET_FLASH_ADAPTER_NUM = 15,
    CAGE_SET_FLASH_ADAPTER_NUM = 16,
    CAGE_GET_FLASH_CHANNEL_NUM = 17,
    CAGE_SET_FLASH_CHANNEL_NUM = 18,
    CAGE_SET_FLASH_COUNT = 19,
    CAGE_GET_FLASH_STATUS = 20,
    CAGE_GET_FLASH_TARGET_ID = 21,
    CAGE_SET_FLASH_TARGET_ID = 22,
    CAGE_SET_FLASH_ONE_COUNT = 23,
    CAGE_GET_DRIVE_READINESS = 24,
    CAGE_GET_WWW_URL = 25,
    CAGE_SET_WWW_URL = 26,
    CAGE_GET_WWW_SIZE = 27,
    CAGE_GET_WWW_STATUS = 28,
    CAGE_GET_WWW_PROXY = 29,
    CAGE_SET_WWW_PROXY = 30,
    CAGE_GET_FW_STATUS = 31,
    CAGE_SET_FW_UPDATE = 32,
};

// The largest text argument and text reply, terminating zero byte included.
enum { CAGE_TEXT_MAX = 512 };
// The largest reply.
enum { CAGE_REPLY_MAX = 4096 };

#endif
