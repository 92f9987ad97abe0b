// Every text the block hands to the host, in one place, so that each can be
// checked against the host's own at a glance. The host reads an error status
// after the method that set it has returned, so every text the status refers
// to is a constant here or lives in module storage.
#pragma once

// ---- names ------------------------------------------------------------------
inline constexpr char BLOCK_NAME[] = "gyrotap";
// How the host names the block in its argument-error messages.
inline constexpr char HOST_BLOCK_TEXT[] = "MEX level2 S-function \"gyrotap\"";
inline constexpr char RUN_TIME_PARAMETER_NAME[] = "P1";
inline constexpr char HOST_VERSION_TEXT[] = "9.2";

// ---- functions of the host's language ------------------------------------------
inline constexpr char HOST_FUNCTION_MESSAGE[] = "message";
inline constexpr char HOST_FUNCTION_ERROR[] = "error";

// ---- identifiers of the argument errors of the initialisation request --------
inline constexpr char ID_TOO_FEW_RHS_ARGUMENTS[] =
    "Simulink:SFunctions:SimStructTooFewRHSArguments";
inline constexpr char ID_TOO_MANY_LHS_ARGUMENTS[] =
    "Simulink:SFunctions:SimStructTooManyLHSArguments";
inline constexpr char ID_FOURTH_RHS_ARG_NOT_INTEGER[] =
    "Simulink:SFunctions:SimStructForthRHSArgIsNotInteger";
inline constexpr char ID_INVALID_FLAG_PASSED[] =
    "Simulink:SFunctions:SimStructInvalidFlagPassedToSfcn";
inline constexpr char ID_NAME_MISMATCH[] = "Simulink:SFunctions:SimStructSFunctionNameMismatch";

// ---- error status texts, in the host's diagnostic form -------------------------
inline constexpr char DIAG_NO_TIME_OF_NEXT_VAR_HIT[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructNoMdlGetTimeOfNextVarHit\">"
    "<arguments></arguments></diag></diag_root>";
inline constexpr char DIAG_NO_ZERO_CROSSINGS[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructNoMdlZeroCrossings\">"
    "<arguments></arguments></diag></diag_root>";
inline constexpr char DIAG_UNEXPECTED_GET_SIM_STATE[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedGetSimState\">"
    "<arguments></arguments></diag></diag_root>";
inline constexpr char DIAG_UNEXPECTED_SET_SIM_STATE[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedSetSimState\">"
    "<arguments></arguments></diag></diag_root>";
inline constexpr char DIAG_INVALID_FLAG_IN_SIMULINK_C[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructInvalidFlagInSimulinkC\">"
    "<arguments></arguments></diag></diag_root>";
// %s: the name of the method the host asked for.
inline constexpr char DIAG_UNEXPECTED_FUNCTION_CALL[] =
    "<diag_root><diag id=\"Simulink:SFunctions:SimStructUnexpectedFunctionCall\">"
    "<arguments><arg type=\"string\">%s</arg></arguments></diag></diag_root>";

// ---- the parameter-check message -------------------------------------------------
// %d: the parameter's number, counted from 1. 234 characters once filled in.
inline constexpr char PARAMETER_CHECK_MESSAGE[] =
    "The data type and or complexity of parameter %d does not match the information "
    "specified in the S-function Builder dialog. For non-double parameters you will need "
    "to cast them using int8, int16, int32, uint8, uint16, uint32 or boolean.";

// ---- the start of a block that names another port than the link's -----------
// %d: the port the link is open on; %d: the port this block names.
inline constexpr char PORT_CONFLICT_MESSAGE[] =
    "All gyrotap blocks in one host process share one sensor link and must name the same "
    "port: the link is open on COM%d, and this block names COM%d.";

// ---- method names the unexpected-call diagnostic reports ---------------------------
inline constexpr char NAME_INITIALIZE_CONDITIONS[] = "mdlInitializeConditions";
inline constexpr char NAME_UPDATE[] = "mdlUpdate";
inline constexpr char NAME_SET_WORK_WIDTHS[] = "mdlSetWorkWidths";
inline constexpr char NAME_CHECK_PARAMETERS[] = "mdlCheckParameters";
inline constexpr char NAME_SET_INPUT_PORT_DATA_TYPE[] = "mdlSetInputPortDataType";
inline constexpr char NAME_SET_OUTPUT_PORT_DATA_TYPE[] = "mdlSetOutputPortDataType";
inline constexpr char NAME_SET_INPUT_PORT_WIDTH[] = "mdlSetInputPortWidth";
inline constexpr char NAME_SET_OUTPUT_PORT_WIDTH[] = "mdlSetOutputPortWidth";
inline constexpr char NAME_START[] = "mdlStart";
inline constexpr char NAME_SET_INPUT_PORT_COMPLEX_SIGNAL[] = "mdlSetInputPortComplexSignal";
inline constexpr char NAME_SET_OUTPUT_PORT_COMPLEX_SIGNAL[] = "mdlSetOutputPortComplexSignal";
inline constexpr char NAME_SET_INPUT_PORT_SAMPLE_TIME[] = "mdlSetInputPortSampleTime";
inline constexpr char NAME_SET_OUTPUT_PORT_SAMPLE_TIME[] = "mdlSetOutputPortSampleTime";
inline constexpr char NAME_SET_INPUT_PORT_DIMENSION_INFO[] = "mdlSetInputPortDimensionInfo";
inline constexpr char NAME_SET_OUTPUT_PORT_DIMENSION_INFO[] = "mdlSetOutputPortDimensionInfo";
inline constexpr char NAME_SET_INPUT_PORT_FRAME_DATA[] = "mdlSetInputPortFrameData";
inline constexpr char NAME_SET_DEFAULT_PORT_DIMENSION_INFO[] = "mdlSetDefaultPortDimensionInfo";
inline constexpr char NAME_SET_DEFAULT_PORT_DATA_TYPES[] = "mdlSetDefaultPortDataTypes";
inline constexpr char NAME_SET_DEFAULT_PORT_COMPLEX_SIGNALS[] = "mdlSetDefaultPortComplexSignals";
inline constexpr char NAME_INITIALIZE_PROPAGATION_PASS[] = "mdlInitializePropagationPass";
inline constexpr char NAME_SET_INPUT_PORT_SYMBOLIC_DIMENSIONS[] =
    "mdlSetInputPortSymbolicDimensions";
inline constexpr char NAME_SET_OUTPUT_PORT_SYMBOLIC_DIMENSIONS[] =
    "mdlSetOutputPortSymbolicDimensions";
