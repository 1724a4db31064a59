list(APPEND QXPLATFORM_LIBS qxsysapi_static)
