"""The exceptions that sharedpursuit.shared_pursuit raises."""


class SharedPursuitError(Exception):
    """A call the module refused: ``identifier`` is ``sharedPursuit:<reason>``.

    The message starts with the identifier and names the input by its
    0-based number and role, as the MEX-file's error does.
    """

    def __init__(self, identifier, message):
        super().__init__(f"{identifier}: {message}")
        self.identifier = identifier
        self.reason = message


def host_error(identifier, message):
    """The exception for a host error the module raised.

    sharedPursuit:outOfMemory is a MemoryError and sharedPursuit:interrupted
    (Ctrl-C) a KeyboardInterrupt, each with the module's message and an
    ``identifier`` attribute; every other identifier a SharedPursuitError.
    """
    text = f"{identifier}: {message}"
    if identifier == "sharedPursuit:outOfMemory":
        error = MemoryError(text)
    elif identifier == "sharedPursuit:interrupted":
        error = KeyboardInterrupt(text)
    else:
        return SharedPursuitError(identifier, message)
    error.identifier = identifier
    return error


class NotEnoughMemoryError(SharedPursuitError, MemoryError):
    """A step refused before its arrays were made because it would need more
    than 90 % of the memory this process can use
    (sharedPursuit:notEnoughMemory): a SharedPursuitError and a MemoryError."""


class WriteFailedError(SharedPursuitError, OSError):
    """A file that could not be written (sharedPursuit:writeFailed): a
    SharedPursuitError and an OSError, naming the file and the cause."""
