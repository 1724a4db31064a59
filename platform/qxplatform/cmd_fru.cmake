list(APPEND QXPLATFORM_LIBS qxipmfru qxipmsim)
